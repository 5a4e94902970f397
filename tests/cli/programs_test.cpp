// The two programs as a shell runs them: orvo-cli ended by a signal keeps its
// tables, and argument errors are one line each, help goes to stdout. The tests
// run beside the built programs (build/bin).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/xlsx_reader.h"
#include "sim/iec104/iec104_outstation.h"

namespace orvo::test {
namespace {

namespace fs = std::filesystem;

// A file that does not exist or cannot be opened gives an empty string, not an error. The loops
// that wait for a port file rely on this: they read again until something is there.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A program of build/bin with its output in files; ended and reaped by Wait.
class Program {
public:
    // `closedStdout`: stdout is a pipe nobody reads, as after `| head` exits.
    Program(const std::string& name, const std::vector<std::string>& args, const fs::path& dir,
            bool closedStdout = false)
        : out_(dir / (name + ".out")), err_(dir / (name + ".err")) {
        // Both ends start at -1 and are opened only for `closedStdout`. If the pipe cannot be
        // made, nothing is forked and pid_ stays -1, which the destructor takes as nothing to end.
        int pipeFds[2] = {-1, -1};
        if (closedStdout && ::pipe(pipeFds) != 0) return;
        std::vector<char*> argv;
        std::string path = "./" + name;
        argv.push_back(path.data());
        // execv wants writable char pointers ended by a null, so the arguments are copied into
        // strings that outlive the fork. `copy` must not grow once its pointers are in argv, since
        // that could move the strings.
        std::vector<std::string> copy = args;
        for (std::string& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = ::fork();
        // In the child, a successful execv does not return. When it fails, _exit ends the child
        // with 127 at once, so it does not go on as a second copy of the test run.
        if (pid_ == 0) {
            // O_TRUNC matters because the file names come from the program name alone: a later run
            // of the same program in the same folder starts with empty files.
            int out = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (closedStdout) {
                ::close(pipeFds[0]);
                ::dup2(pipeFds[1], 1);
            } else {
                ::dup2(out, 1);
            }
            ::dup2(err, 2);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        // The parent must drop the read end too. While any process held it open, the program's
        // writes would fill the pipe rather than raise SIGPIPE.
        if (closedStdout) {
            ::close(pipeFds[0]);
            ::close(pipeFds[1]);
        }
    }
    ~Program() {
        // Only a child that was started and not yet reaped is killed. After Wait has reaped it,
        // the system may give the same pid to another process.
        if (pid_ > 0 && status_ < 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    void Signal(int signal) { ::kill(pid_, signal); }
    // The exit status, or -1 when it has not ended within `timeout`.
    int Wait(std::chrono::milliseconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        // Polls with WNOHANG, as waitpid itself has no timeout. A successful reap stores the
        // status, which also tells the destructor that nothing is left to end.
        while (std::chrono::steady_clock::now() < end) {
            int raw = 0;
            if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
                // Exit codes lie in 0..255, so adding 256 sets death by a signal apart. Killed
                // outright by SIGTERM (15), a program gives 271; one that catches it and exits
                // with 128 + 15 gives 143.
                status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 256 + WTERMSIG(raw);
                return status_;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The child may still be running here. status_ stays -1, so the destructor ends it.
        return -1;
    }
    // Can be called while the program still runs, and then returns what has reached the file so
    // far. For the complete output, call Wait first.
    std::string Out() const { return ReadAll(out_); }
    std::string Err() const { return ReadAll(err_); }

private:
    fs::path out_, err_;
    pid_t pid_ = -1;
    // Negative until Wait has reaped the child; later an exit code, or 256 plus the signal.
    int status_ = -1;
};

class ProgramsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Programs are started as "./name", so both must lie in the working directory. A missing
        // one skips the test instead of failing it.
        for (const char* name : {"orvo-cli", "orvo-outstation"}) {
            if (!fs::exists(name)) GTEST_SKIP() << name << " is not built beside the tests";
        }
        // The process id keeps test processes that run at the same time out of each other's
        // folders.
        dir_ = fs::temp_directory_path() / ("orvo-programs-" + std::to_string(::getpid()));
        fs::create_directories(dir_ / "config");
    }
    // Runs after a skipped SetUp as well. dir_ is then still empty, and removing an empty path
    // does nothing.
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(ProgramsTest, CliEndedBySignalsClosesTheLinkAndWritesItsTables) {
    // Each signal gets its own station and its own run of orvo-cli. The port is read back from the
    // started station and written to the parameter file before the program starts.
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGPIPE}) {
        SCOPED_TRACE(signal);
        sim::Iec104OutstationConfig c;
        c.points = sim::DefaultPointSet(1);
        sim::CIec104Outstation station(c);
        ASSERT_TRUE(station.Start());
        std::ofstream(dir_ / "config" / "protocals.json")
            << R"({"iec104_master": {"remote_addr": "127.0.0.1", "remote_port": )" << station.Port()
            << "}}";
        const fs::path csv = dir_ / "points.csv";
        // Without this, the table left by the previous signal's run could satisfy the check below.
        fs::remove(csv);
        // SIGPIPE comes from the program's own writes once nobody reads its stdout.
        const bool closedStdout = signal == SIGPIPE;
        Program cli("orvo-cli",
                    {"--protocol", "104", "--config", (dir_ / "config").string(), "--seconds", "60",
                     "--points-csv", csv.string()},
                    dir_, closedStdout);
        if (!closedStdout) {
            // The signal waits until the station reports the link as started, so it meets a
            // program at work and not one still starting up. In the SIGPIPE case no signal is sent
            // from here.
            ASSERT_TRUE(station.WaitFor([](auto& s, auto&) { return s.started; }, 10000));
            cli.Signal(signal);
        }
        // The status must be a normal exit with 128 + signal, such as 143 for SIGTERM; death by
        // the signal itself would give 271. Ten seconds is well short of the `--seconds 60` given,
        // so running out of time cannot pass for a reaction to the signal.
        EXPECT_EQ(cli.Wait(std::chrono::seconds(10)), 128 + signal);
        // With stdout on the closed pipe, the output file stays empty and there is nothing to look
        // for.
        if (!closedStdout) {
            EXPECT_NE(cli.Out().find("OUT blue 模拟主站已停止\n"), std::string::npos);
        }
        // rfind from position 0 asks whether the text starts with the header. A missing table
        // reads as empty and fails here.
        EXPECT_EQ(ReadAll(csv).rfind("kind,point,value,quality,cause,time\n", 0), 0u);
        EXPECT_TRUE(station.WaitFor([](auto& s, auto&) { return !s.connected; }, 5000));
        station.Stop();
    }
}

// orvo-outstation refuses a type on request and prints one line per command
// it received; orvo-cli sees the refusal and says so in its status.
TEST_F(ProgramsTest, OutstationRefusesOnRequestAndLogsEachCommand) {
    // Listening on port 0 lets the system choose a free port; the port file is how the test learns
    // which one.
    const fs::path portFile = dir_ / "port";
    Program station("orvo-outstation",
                    {"--protocol", "104", "--listen", "127.0.0.1:0", "--port-file",
                     portFile.string(), "--refuse", "46,105:45"},
                    dir_);
    std::string port;
    // Tries up to 1000 times with 10 ms between, about ten seconds, while the file is missing or
    // still empty.
    for (int i = 0; i < 1000 && port.empty(); ++i) {
        std::istringstream(ReadAll(portFile)) >> port;
        if (port.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(port.empty()) << station.Err();
    std::ofstream(dir_ / "config" / "protocals.json")
        << R"({"iec104_master": {"remote_addr": "127.0.0.1", "remote_port": )" << port << "}}";
    Program cli("orvo-cli",
                {"--protocol", "104", "--config", (dir_ / "config").string(), "--seconds", "20",
                 "--do", "direct:2:2:type=47", "--do", "direct:2:1:type=46"},
                dir_);
    // The status is 1 although the first of the two commands goes through: one refused command is
    // enough.
    EXPECT_EQ(cli.Wait(std::chrono::seconds(30)), 1) << cli.Out();
    // Both commands go to point 2, shown as IOA 24579. Type 47 is not on the refuse list and is
    // confirmed and terminated; type 46 is on it and gets the negative confirmation.
    const std::vector<std::string> lines = {
        "orvo-outstation: TI=47 步调节命令 COT=6(激活) CA=1 IOA=24579 值=2(升) S/E=0 QU=0 -> "
        "COT=7(激活确认), COT=10(激活终止)\n",
        "orvo-outstation: TI=46 双点命令 COT=6(激活) CA=1 IOA=24579 值=1(分) S/E=0 QU=0 -> "
        "COT=7(否定的激活确认) P/N\n"};
    bool printed = false;
    // orvo-cli can end before the station's last line has reached its output file, so the file is
    // read again for up to about ten seconds.
    for (int i = 0; i < 1000 && !printed; ++i) {
        printed = station.Out().find(lines[1]) != std::string::npos;
        if (!printed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::string out = station.Out();
    // A line not found gives npos, the largest value. A missing first line therefore fails here,
    // but a missing second one would pass, which is why the next check is needed.
    EXPECT_LT(out.find(lines[0]), out.find(lines[1])) << out;
    EXPECT_NE(out.find(lines[1]), std::string::npos) << out;
    station.Signal(SIGTERM);
    // Unlike orvo-cli, the station answers SIGTERM with status 0.
    EXPECT_EQ(station.Wait(std::chrono::seconds(10)), 0);
}

// The whole check without a device: orvo-outstation serves a point list,
// orvo-cli checks the same list, executes a control whose feedback point
// moves, and writes its records; the PDF through the offscreen platform.
TEST_F(ProgramsTest, PointCheckAgainstTheSimulatorServingTheList) {
    const fs::path list = dir_ / "点表.csv";
    // The stream is a temporary that closes at the end of the statement, so the list is complete
    // on disk before a program opens it.
    std::ofstream(list) << "类型,点号,名称,范围,反馈点\n"
                           "遥信,0,断路器,分/合,\n"
                           "遥测,0,电压,0~250,\n"
                           "遥控,0,断路器遥控,,0\n";
    const fs::path served = dir_ / "served.csv";  // the station lacks 遥测 0, has 遥测 1
    // The last field of the control row names point 0 as its feedback, so executing control 0
    // moves 遥信 0, the same point the checked list expects.
    std::ofstream(served) << "类型,点号,名称,反馈点\n遥信,0,a,\n遥测,1,b,\n遥控,0,c,0\n";
    const fs::path portFile = dir_ / "port";
    Program station("orvo-outstation",
                    {"--protocol", "104", "--listen", "127.0.0.1:0", "--port-file",
                     portFile.string(), "--point-list", served.string()},
                    dir_);
    std::string port;
    for (int i = 0; i < 1000 && port.empty(); ++i) {
        std::istringstream(ReadAll(portFile)) >> port;
        if (port.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(port.empty()) << station.Err();
    std::ofstream(dir_ / "config" / "protocals.json")
        << R"({"iec104_master": {"remote_addr": "127.0.0.1", "remote_port": )" << port << "}}";
    const fs::path xlsx = dir_ / "record.xlsx";
    const fs::path pdf = dir_ / "record.pdf";
    Program cli(
        "orvo-cli",
        {"--protocol", "104", "--config", (dir_ / "config").string(), "--seconds", "3",
         "--point-list", list.string(), "--do", "select:0:1", "--do", "execute", "--check-report",
         xlsx.string(), "--check-report", pdf.string(), "--engineer", "王工"},
        dir_);
    // Status 0 shows that unseen and unlisted points are reported without making the run fail.
    ASSERT_EQ(cli.Wait(std::chrono::seconds(30)), 0) << cli.Err();
    const std::string out = cli.Out();
    EXPECT_NE(out.find("POINT changed 3 0 24577 断路器遥控 遥控已执行，反馈点变位: 合\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("POINT unseen 1 0 16385 电压\n"), std::string::npos) << out;
    EXPECT_NE(out.find("POINT unlisted 1 1 16386\n"), std::string::npos) << out;
    // Listed are 遥信 0, 遥测 0 and 遥控 0. The station lacks 遥测 0, which leaves two seen and one
    // unseen; its extra 遥测 1 is the one unlisted.
    EXPECT_NE(out.find("POINTS listed 3 seen 2 changed 2 unseen 1 unlisted 1\n"), std::string::npos)
        << out;
    xlsx::Workbook book;
    std::string error;
    ASSERT_TRUE(xlsx::ReadWorkbook(xlsx.string(), book, error)) << error;
    EXPECT_EQ(book.sheets.front().Cell(6, 1), "王工");
    // Only the size of the PDF is checked, while the workbook above is read back for the
    // engineer's name.
    EXPECT_GT(fs::file_size(pdf), 1000u);
    station.Signal(SIGTERM);
    EXPECT_EQ(station.Wait(std::chrono::seconds(10)), 0);
}

TEST_F(ProgramsTest, ArgumentErrorsAreOneLineWithAHintAndHelpIsOnStdout) {
    // An empty `out` matches any stdout, so the error cases check only status and stderr. In the
    // `--bogus --help` case, help wins over the unknown option: status 0 and nothing on stderr.
    const struct {
        const char* program;
        std::vector<std::string> args;
        int status;
        const char* err;  // stderr, whole
        const char* out;  // the start of stdout
    } cases[] = {
        {"orvo-outstation",
         {"--protocol", "104", "--listen", "127.0.0.1:0", "--frobnicate"},
         2,
         "orvo-outstation: unknown option --frobnicate (--help lists the options)\n",
         ""},
        {"orvo-outstation",
         {"--protocol", "ph101", "--yx", "many"},
         2,
         "orvo-outstation: bad value for --yx: many (0..4096) (--help lists the options)\n",
         ""},
        {"orvo-outstation",
         {"--protocol", "104", "--listen", "127.0.0.1:0", "--port-file",
          "/nonexistent-orvo-dir/port"},
         2,
         "orvo-outstation: cannot write the port file /nonexistent-orvo-dir/port: No such file "
         "or directory\n",
         ""},
        {"orvo-cli",
         {"--protocol", "104", "--seconds", "0"},
         2,
         "orvo-cli: bad value for --seconds: 0 (1..31536000) (--help lists the options)\n",
         ""},
        {"orvo-outstation", {"--protocol", "iec101", "--bogus", "--help"}, 0, "", "usage: "},
        {"orvo-cli", {"-h"}, 0, "", "usage: orvo-cli "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program + (" " + ::testing::PrintToString(c.args)));
        // The cases share one folder. Each run truncates its files, and they are read only after
        // Wait.
        Program p(c.program, c.args, dir_);
        EXPECT_EQ(p.Wait(std::chrono::seconds(10)), c.status);
        EXPECT_EQ(p.Err(), c.err);
        EXPECT_EQ(p.Out().rfind(c.out, 0), 0u);
    }
}

}  // namespace
}  // namespace orvo::test
