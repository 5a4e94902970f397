// The outstation simulator floods short-float values (ASDUs of 30 objects,
// SQ = 1) at the 104 master over loopback, with real-time parsing off and on.
//
// Whole process: orvo-cli itself, as an operator's script runs it (the real
// master thread, the real mailbox and the console thread reading it; its lines
// go to /dev/null, and in one more run to a file, where every frame of the
// flood must be found), against the
// simulator in a process of its own. Its CPU time (user + system, every
// thread, start-up and the idle rest of the run included) is divided by the
// points sent; an idle run of the same length shows what start-up and waiting
// cost on their own. Beside it the anchor client (plain C, counts the points
// and acknowledges, nothing else) against the same flood: the ratio of the two
// holds from machine to machine where the absolute figures do not.
//
// Master only: the master on this thread against an in-process simulator,
// reporting into a window that only counts; the master thread's CPU per point.
// Then short floats without and with a CP56Time2a time tag (TI 13 and 36)
// side by side.
//
//   bench_iec104_flood [--whole-process] [--repeat=N] [POINTS...]
//     (default 1000000 points; several sizes show whether memory stays flat;
//     whole-process figures are the best of N runs, 3 by default)

#include <fcntl.h>
#include <json/json.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "iec104/iec104_thread.h"
#include "iec60870/records.h"
#include "master_flood.h"
#include "platform/process.h"
#include "runtime/config_mgr.h"
#include "runtime/json_params.h"
#include "runtime/records.h"
#include "runtime/wnd_info.h"
#include "sim/iec104/iec104_outstation.h"

namespace {

using namespace orvo;

constexpr int kPerAsdu = 30;
constexpr uint32_t kFirstIoa = 0x4001;

// ---- whole process: orvo-cli against the simulator in a child process ----

// The simulator in a child process, so that none of its work is counted. It
// writes its port, then "sent" once every point has gone out.
struct SimChild {
    pid_t pid = -1;
    int fromChild = -1;
    int port = 0;
};

bool ReadLine(int fd, std::string& line, int timeoutSeconds) {
    line.clear();
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    char c;
    while (std::chrono::steady_clock::now() < giveUp) {
        ssize_t n = ::read(fd, &c, 1);
        if (n == 1) {
            if (c == '\n') return true;
            line += c;
        } else if (n == 0) {
            return false;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    return false;
}

bool StartSimChild(uint64_t points, SimChild& child) {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        ::close(fds[0]);
        sim::Iec104OutstationConfig config;
        config.sendEndOfInit = true;
        sim::CIec104Outstation station(config);
        if (!station.Start()) ::_exit(1);
        std::string line = std::to_string(station.Port()) + "\n";
        if (::write(fds[1], line.data(), line.size()) < 0) ::_exit(1);
        if (points > 0) {
            station.Flood(points, kPerAsdu, kFirstIoa);
            station.WaitFor(
                [&](const sim::OutstationStats& s, const auto&) { return s.pointsSent >= points; },
                600000);
            line = "sent " + std::to_string(station.Stats().pointsSent) + "\n";
            if (::write(fds[1], line.data(), line.size()) < 0) ::_exit(1);
        }
        while (true) ::pause();  // until the parent ends it
    }
    ::close(fds[1]);
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    child.pid = pid;
    child.fromChild = fds[0];
    std::string line;
    if (!ReadLine(fds[0], line, 10)) return false;
    child.port = std::atoi(line.c_str());
    return child.port > 0;
}

void StopSimChild(SimChild& child) {
    if (child.pid > 0) {
        ::kill(child.pid, SIGKILL);
        ::waitpid(child.pid, nullptr, 0);
    }
    if (child.fromChild >= 0) ::close(child.fromChild);
    child = SimChild{};
}

// A configuration folder holding the shipped parameters, pointed at the simulator.
bool WriteConfig(const std::string& dir, int port) {
    const std::string shipped = CConfigMgr::Instance().ConfigDir() + "protocals.json";
    Json::Value root;
    if (!ParseJsonText(CConfigMgr::ReadConfigText(shipped), root)) {
        std::fprintf(stderr, "bench: cannot read %s\n", shipped.c_str());
        return false;
    }
    root["iec104_master"]["remote_addr"] = "127.0.0.1";
    root["iec104_master"]["remote_port"] = port;
    std::ofstream out(dir + "/protocals.json", std::ios::binary | std::ios::trunc);
    out << Json::writeString(Json::StreamWriterBuilder(), root);
    return static_cast<bool>(out.flush());
}

int g_repeat = 3;  // whole-process runs of each kind, the best kept

struct CliRun {
    bool ok = false;
    double cpuSeconds = 0;
    double wallSeconds = 0;
    long maxRssKiB = 0;
    long contextSwitches = 0;
    uint64_t pointsSent = 0;
    uint64_t framesLogged = 0;  // received I-frames of type 13 printed by orvo-cli
    uint64_t linesDropped = 0;  // as the lines reporting drops say
};

// What orvo-cli printed: its received short-float frames, and the lines it
// says it dropped. Every frame of the flood must be there.
void CountPrinted(const std::string& path, CliRun& run) {
    std::ifstream in(path, std::ios::binary);
    const std::string frame = "\xe6\x8e\xa5\xe6\x94\xb6>> 68 ";           // "接收>> 68 "
    const std::string dropped = "\xe5\xb7\xb2\xe4\xb8\xa2\xe5\xbc\x83 ";  // "已丢弃 "
    for (std::string line; std::getline(in, line);) {
        size_t at = line.find(frame);
        // APCI (as "XX " each), then type 0D, the qualifier, cause 03 (spontaneous).
        const size_t asdu = at + frame.size() + 15;
        if (at != std::string::npos && line.size() > asdu + 8 && line.compare(asdu, 2, "0D") == 0 &&
            line.compare(asdu + 6, 2, "03") == 0) {
            ++run.framesLogged;
        } else if ((at = line.find(dropped)) != std::string::npos) {
            run.linesDropped += std::strtoull(line.c_str() + at + dropped.size(), nullptr, 10);
        }
    }
}

// The acknowledgement window orvo-cli runs with, from the shipped parameters.
int ShippedW() {
    Json::Value root;
    if (!ParseJsonText(
            CConfigMgr::ReadConfigText(CConfigMgr::Instance().ConfigDir() + "protocals.json"),
            root))
        return 8;
    const int w = root["iec104_master"].get("w", 8).asInt();
    return w > 0 ? w : 8;
}

double SecondsOf(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// The independent client that only counts the short floats (anchor_iec104_client,
// plain C) against the same flood: what receiving and acknowledging alone cost
// on this machine. Machines differ; the ratio to it holds.
CliRun RunAnchor(const std::string& anchor, uint64_t points, int seconds) {
    CliRun result;
    SimChild sim;
    if (!StartSimChild(points, sim)) {
        std::fprintf(stderr, "bench: the simulator did not start\n");
        StopSimChild(sim);
        return result;
    }
    int out[2];
    if (::pipe(out) != 0) return result;
    const std::string portText = std::to_string(sim.port);
    const std::string secondsText = std::to_string(seconds);
    const std::string wText = std::to_string(ShippedW());
    const std::string expectText = std::to_string(points);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::execl(anchor.c_str(), anchor.c_str(), portText.c_str(), secondsText.c_str(),
                wText.c_str(), expectText.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string counted;
    char buf[64];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) counted.append(buf, size_t(n));
    ::close(out[0]);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    result.wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    StopSimChild(sim);
    result.cpuSeconds = SecondsOf(usage.ru_utime) + SecondsOf(usage.ru_stime);
    result.maxRssKiB = usage.ru_maxrss;
    result.contextSwitches = usage.ru_nvcsw + usage.ru_nivcsw;
    result.pointsSent = std::strtoull(counted.c_str(), nullptr, 10);
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && result.pointsSent == points;
    if (!result.ok) {
        std::fprintf(stderr, "bench: the anchor client counted %llu of %llu points\n",
                     static_cast<unsigned long long>(result.pointsSent),
                     static_cast<unsigned long long>(points));
    }
    return result;
}

CliRun RunCli(const std::string& cli, uint64_t points, bool parse, int seconds, bool keepPrinted) {
    CliRun result;
    char dirTemplate[] = "/tmp/orvo-bench-XXXXXX";
    if (::mkdtemp(dirTemplate) == nullptr) return result;
    const std::string dir = dirTemplate;
    SimChild sim;
    if (!StartSimChild(points, sim) || !WriteConfig(dir, sim.port)) {
        std::fprintf(stderr, "bench: the simulator did not start\n");
        StopSimChild(sim);
        return result;
    }
    const std::string secondsText = std::to_string(seconds);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        const std::string out = keepPrinted ? dir + "/printed.txt" : "/dev/null";
        int printed = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(printed, STDOUT_FILENO);
        std::vector<const char*> args = {cli.c_str(),        "--protocol", "104",
                                         "--config",         dir.c_str(),  "--seconds",
                                         secondsText.c_str()};
        if (parse) args.push_back("--parse");
        args.push_back(nullptr);
        ::execv(cli.c_str(), const_cast<char* const*>(args.data()));
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    result.wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::string line;
    if (points > 0 && ReadLine(sim.fromChild, line, 1) && line.rfind("sent ", 0) == 0) {
        result.pointsSent = std::strtoull(line.c_str() + 5, nullptr, 10);
    }
    StopSimChild(sim);
    if (keepPrinted) CountPrinted(dir + "/printed.txt", result);
    std::remove((dir + "/printed.txt").c_str());
    std::remove((dir + "/protocals.json").c_str());
    ::rmdir(dir.c_str());

    result.cpuSeconds = SecondsOf(usage.ru_utime) + SecondsOf(usage.ru_stime);
    result.maxRssKiB = usage.ru_maxrss;
    result.contextSwitches = usage.ru_nvcsw + usage.ru_nivcsw;
    // orvo-cli exits 0 when the link came up and nothing was asked of it.
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && result.pointsSent == points;
    if (!result.ok) {
        std::fprintf(stderr, "bench: orvo-cli exit %d, %llu of %llu points sent in %d s\n",
                     WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                     static_cast<unsigned long long>(result.pointsSent),
                     static_cast<unsigned long long>(points), seconds);
    }
    return result;
}

bool WholeProcess(const std::vector<uint64_t>& sizes) {
    const std::string cli = CConfigMgr::Instance().ModuleDir() + "/orvo-cli";
    const std::string anchor = CConfigMgr::Instance().ModuleDir() + "/anchor_iec104_client";
    if (::access(cli.c_str(), X_OK) != 0) {
        std::printf("whole process: %s is not built; skipped\n", cli.c_str());
        return true;
    }
    bool ok = true;
    std::printf("whole process: orvo-cli, %d points per ASDU, best of %d runs\n", kPerAsdu,
                g_repeat);
    for (bool parse : {false, true}) {
        for (uint64_t points : sizes) {
            // Room for the flood at well under a million points a second.
            const int seconds = 2 + static_cast<int>(points / 1000000) * (parse ? 2 : 1);
            // Best of a few runs: the machine's other work only ever adds time.
            CliRun idle, run;
            for (int r = 0; r < g_repeat; ++r) {
                const CliRun i = RunCli(cli, 0, parse, seconds, false);
                const CliRun f = RunCli(cli, points, parse, seconds, false);
                if (r == 0 || (i.ok && i.cpuSeconds < idle.cpuSeconds)) idle = i;
                if (r == 0 || (f.ok && f.cpuSeconds < run.cpuSeconds)) run = f;
            }
            // The timed runs print to /dev/null, as a script piping into a
            // fast reader would; one more run prints to a file, where every
            // frame of the flood must be found.
            const CliRun kept = RunCli(cli, points, parse, seconds, true);
            run.framesLogged = kept.framesLogged;
            run.linesDropped = kept.linesDropped;
            const uint64_t frames = (points + kPerAsdu - 1) / kPerAsdu;
            const bool complete = run.framesLogged == frames && run.linesDropped == 0;
            ok = ok && idle.ok && run.ok && complete;
            const double perPoint = run.cpuSeconds * 1e6 / static_cast<double>(points);
            const double beyondIdle =
                (run.cpuSeconds - idle.cpuSeconds) * 1e6 / static_cast<double>(points);
            std::printf(
                "  realtime_parse %-3s  points %8llu  run %2d s  CPU %6.3f s = %5.3f us/point "
                "(%5.3f beyond an idle run's %5.3f s)  max RSS %6ld KiB  "
                "context switches %6ld%s\n"
                "      frames printed %llu of %llu, lines dropped %llu\n",
                parse ? "on" : "off", static_cast<unsigned long long>(points), seconds,
                run.cpuSeconds, perPoint, beyondIdle, idle.cpuSeconds, run.maxRssKiB,
                run.contextSwitches, run.ok ? "" : "  INCOMPLETE",
                static_cast<unsigned long long>(run.framesLogged),
                static_cast<unsigned long long>(frames),
                static_cast<unsigned long long>(run.linesDropped));
            if (::access(anchor.c_str(), X_OK) == 0) {
                CliRun a;
                for (int r = 0; r < g_repeat; ++r) {
                    const CliRun one = RunAnchor(anchor, points, seconds);
                    if (r == 0 || (one.ok && one.cpuSeconds < a.cpuSeconds)) a = one;
                }
                ok = ok && a.ok;
                const double anchorPerPoint = a.cpuSeconds * 1e6 / static_cast<double>(points);
                std::printf(
                    "      anchor client (counts only): CPU %6.3f s = %5.3f us/point; "
                    "orvo-cli / anchor = %.2f\n",
                    a.cpuSeconds, anchorPerPoint, a.ok ? perPoint / anchorPerPoint : 0.0);
            }
            std::fflush(stdout);
        }
    }
    // An idle link: what ten seconds of waiting cost, start-up taken out
    // (an 11 s run less a 1 s run, best of the repeats; goal < 10 ms).
    double shortRun = 1e9, longRun = 1e9;
    for (int r = 0; r < g_repeat; ++r) {
        shortRun = std::min(shortRun, RunCli(cli, 0, false, 1, false).cpuSeconds);
        longRun = std::min(longRun, RunCli(cli, 0, false, 11, false).cpuSeconds);
    }
    std::printf(
        "  idle link: 1 s run %.1f ms of CPU, 11 s run %.1f ms: %.1f ms per 10 s idle "
        "(goal < 10 ms)\n",
        shortRun * 1e3, longRun * 1e3, (longRun - shortRun) * 1e3);
    return ok;
}

// ---- master only ----

bool MasterOnly(uint64_t total, bool parse) {
    CConfigMgr::Instance().ParseFlag = parse;
    sim::Iec104OutstationConfig config;
    config.sendEndOfInit = true;
    sim::CIec104Outstation station(config);
    std::string error;
    if (!station.Start(&error)) {
        std::fprintf(stderr, "bench: %s\n", error.c_str());
        return false;
    }
    CIec104Thread master;
    master.SetParams(bench::FloodParams(station.Port()));
    const bench::MasterFlood run = bench::RunMasterFlood(
        master, station, total, [&] { station.Flood(total, kPerAsdu, kFirstIoa); });
    CConfigMgr::Instance().ParseFlag = false;
    if (run.points == 0) return false;  // the link did not come up, or nothing came
    const uint64_t points = run.points, lines = run.lines;
    const double cpu = run.cpu, wall = run.wall;

    std::printf(
        "  realtime_parse %-3s  points %8llu  wall %6.3f s  %9.0f points/s  "
        "master thread CPU %6.3f s = %5.3f us/point  lines posted %llu\n",
        parse ? "on" : "off", static_cast<unsigned long long>(points), wall,
        static_cast<double>(points) / wall, cpu, cpu * 1e6 / static_cast<double>(points),
        static_cast<unsigned long long>(lines));
    std::fflush(stdout);
    return points == total;
}

// Master CPU per point for a flood of type `ti` (real-time parsing off), as
// many objects per ASDU as a frame holds one address per object: the time
// tag's own cost, with the frame and per-ASDU costs alike for both types.
double TypeCpuPerPoint(uint64_t total, uint8_t ti) {
    CConfigMgr::Instance().ParseFlag = false;
    sim::CIec104Outstation station;
    if (!station.Start()) return -1;
    CIec104Thread master;
    master.SetParams(bench::FloodParams(station.Port()));
    return bench::RunMasterFlood(master, station, total,
                                 [&] { station.Flood(total, 16, 0x4001, ti, false); })
        .CpuPerPoint();
}

// Best of three alternating runs of each type: the machine's other work only
// ever adds time, so the lowest figure is the closest to the master's own cost.
bool CompareTimeTagged(uint64_t total) {
    double plain = 1e9, tagged = 1e9;
    for (int run = 0; run < 3; ++run) {
        const double p = TypeCpuPerPoint(total, 13);
        const double t = TypeCpuPerPoint(total, 36);
        if (p <= 0 || t <= 0) return false;
        plain = std::min(plain, p);
        tagged = std::min(tagged, t);
    }
    std::printf(
        "16 objects per ASDU, parse off, best of 3: TI 13 %6.3f us/point  TI 36 (CP56Time2a) "
        "%6.3f us/point  ratio %.2f\n",
        plain, tagged, tagged / plain);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<uint64_t> sizes;
    bool wholeOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--whole-process") {
            wholeOnly = true;
            continue;
        }
        if (std::string(argv[i]).rfind("--repeat=", 0) == 0) {
            g_repeat = std::max(1, std::atoi(argv[i] + 9));
            continue;
        }
        uint64_t n = std::strtoull(argv[i], nullptr, 10);
        if (n > 0) sizes.push_back(n);
    }
    if (sizes.empty()) sizes.push_back(1000000);
    // The simulator children are forked before this process starts any thread.
    bool ok = WholeProcess(sizes);
    if (wholeOnly) return ok ? 0 : 1;
    std::printf("master only: %d points per ASDU, a window that only counts\n", kPerAsdu);
    for (bool parse : {false, true}) ok = MasterOnly(sizes.front(), parse) && ok;
    ok = CompareTimeTagged(sizes.front()) && ok;
    return ok ? 0 : 1;
}
