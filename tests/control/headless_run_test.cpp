// The headless run behind orvo-cli: action parsing, the console lines, the
// action sequence against the in-process station, and the exit status.

#include "runtime/headless_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>

#include "runtime/config_mgr.h"
#include "runtime/records.h"
#include "sim/iec104/iec104_outstation.h"

namespace orvo::test {
namespace {

namespace fs = std::filesystem;

// One action text and its expected result. For a rejected text only the error is checked, so its
// kind, point and value do not matter.
struct ActionCase {
    const char* text;
    bool ok;
    HeadlessActionKind kind;
    int32_t point;
    double value;
};

// The accepted forms are a bare word, or select and setpoint followed by point and value. A select
// value must be 0 or 1, a point may not be negative, a setpoint needs a numeric value, and gi
// takes no arguments.
TEST(HeadlessAction, ParsesEveryFormAndRejectsTheRest) {
    const ActionCase cases[] = {
        {"gi", true, HeadlessActionKind::Interrogation, 0, 0},
        {"ci", true, HeadlessActionKind::CounterInterrogation, 0, 0},
        {"clock", true, HeadlessActionKind::ClockSync, 0, 0},
        {"select:12:1", true, HeadlessActionKind::Select, 12, 1},
        {"select:0:0", true, HeadlessActionKind::Select, 0, 0},
        {"execute", true, HeadlessActionKind::Execute, 0, 0},
        {"cancel", true, HeadlessActionKind::Cancel, 0, 0},
        {"setpoint:3:-1.25", true, HeadlessActionKind::Setpoint, 3, -1.25},
        {"select:1:2", false, {}, 0, 0},
        {"select:x:1", false, {}, 0, 0},
        {"select:-1:1", false, {}, 0, 0},
        {"setpoint:1", false, {}, 0, 0},
        {"setpoint:1:abc", false, {}, 0, 0},
        {"gi:1", false, {}, 0, 0},
        {"", false, {}, 0, 0},
        {"reboot", false, {}, 0, 0},
    };
    for (const ActionCase& c : cases) {
        // Fresh for each row, so that an error or value left by an earlier text cannot satisfy the
        // checks.
        HeadlessAction a;
        std::string error;
        EXPECT_EQ(ParseHeadlessAction(c.text, a, error), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_FALSE(error.empty()) << c.text;
            continue;
        }
        EXPECT_EQ(a.kind, c.kind) << c.text;
        EXPECT_EQ(a.point, c.point) << c.text;
        EXPECT_DOUBLE_EQ(a.value, c.value) << c.text;
    }
}

// One text may hold several lines: each gets its own tag and colour, CRLF becomes a plain newline
// and empty lines vanish. Blanks before the line end stay, as in "遥信点号[0]=1 ".
TEST(HeadlessAction, ConsoleLinesKeepTheTextAndNameTheColour) {
    std::ostringstream out;
    CHeadlessRun::PrintLine(out, "OUT", COLOR_RED, "连接超时!\r\n");
    CHeadlessRun::PrintLine(out, "MSG", COLOR_BLACK, "单点遥信: \r\n遥信点号[0]=1 \r\n\r\n");
    CHeadlessRun::PrintLine(out, "MSG", COLOR_BLUE, "[t] 发送>> 68 04 07 00 00 00 \r\n");
    CHeadlessRun::PrintLine(out, "OUT", COLOR_GREEN, "ok\r\n");
    EXPECT_EQ(out.str(),
              "OUT red 连接超时!\n"
              "MSG black 单点遥信: \n"
              "MSG black 遥信点号[0]=1 \n"
              "MSG blue [t] 发送>> 68 04 07 00 00 00 \n"
              "OUT green ok\n");
}

// Gives each test its own configuration folder and, on request, a station in this process that the
// parameter file points to.
class HeadlessRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep test processes running at the same time out of each
        // other's folders.
        dir_ = fs::temp_directory_path() /
               ("orvo-headless-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The name of a parameterised test contains a slash, so the path can be two levels deep.
        fs::create_directories(dir_);
        CConfigMgr::Instance().SetConfigDir(dir_.string() + "/");
    }
    // A test that never called StartStation has no station to stop. The reset comes last so the
    // singleton does not carry this test's state into the next one.
    void TearDown() override {
        if (station_) station_->Stop();
        fs::remove_all(dir_);
        CConfigMgr::Instance().ResetState();
    }
    // The station has to be running before the file is written, because the file takes the port
    // the station reports. The temporary stream closes at the end of its statement, so the text is
    // complete before a run reads it.
    void StartStation(sim::Iec104OutstationConfig c) {
        station_ = std::make_unique<sim::CIec104Outstation>(std::move(c));
        ASSERT_TRUE(station_->Start());
        std::ofstream(dir_ / "protocals.json")
            << R"({"iec104_master": {"remote_addr": "127.0.0.1", "remote_port": )"
            << station_->Port() << "}}";
    }
    HeadlessOptions Options(std::initializer_list<const char*> actions, int seconds) {
        HeadlessOptions o;
        o.seconds = seconds;
        for (const char* text : actions) {
            HeadlessAction a;
            std::string error;
            EXPECT_TRUE(ParseHeadlessAction(text, a, error)) << error;
            o.actions.push_back(a);
        }
        return o;
    }
    // The added newline ties the match to the end of a line: a search for "值=1" does not accept
    // "值=10".
    static bool Contains(const std::string& all, const std::string& line) {
        return all.find(line + "\n") != std::string::npos;
    }

    fs::path dir_;
    std::unique_ptr<sim::CIec104Outstation> station_;
};

TEST_F(HeadlessRunTest, EveryActionConfirmedGivesStatusZeroAndTheTables) {
    sim::Iec104OutstationConfig c;
    c.points = sim::DefaultPointSet(2);
    // A value with its quality and the device's time tag, for the CSV's last columns.
    sim::SimObject tagged{36, 0x4109, 49.875, QUALITY_IV};
    // The 7 between day 17 and hour 8 is not printed: the CSV row expects 2026-05-17 08:30:15.250.
    tagged.time = {true, {2026, 5, 17, 7, 8, 30, 15, 250}, false, true};
    c.objects = {tagged};
    StartStation(c);
    // The order matters: execute names no point of its own and acts on what select:2:1 prepared.
    HeadlessOptions o =
        Options({"gi", "ci", "clock", "select:2:1", "execute", "setpoint:4:1.5", "cancel"}, 2);
    o.parse = true;
    o.pointsCsv = (dir_ / "points.csv").string();
    std::ostringstream out;
    CHeadlessRun run(o, out);
    std::string reason;
    EXPECT_EQ(run.Run(reason), CHeadlessRun::kExitOk) << reason;
    const std::string all = out.str();
    EXPECT_TRUE(Contains(all, "OUT blue 104 模拟主站已启动"));
    EXPECT_TRUE(Contains(all, "OUT blue 手动启动总招指令"));
    EXPECT_TRUE(Contains(all, "OUT blue 发送电能召唤命令, QOI=5"));
    // The console shows the address, not the point typed: 2 + 0x6001 = 24579 here, and 4 + 0x6201
    // = 25093 for the setpoint below. The CSV goes back to 2 and 4.
    EXPECT_TRUE(Contains(all, "OUT blue 发送遥控预置: 点号=24579, 值=1"));
    EXPECT_TRUE(Contains(all, "MSG black 遥控预置确认成功!"));
    EXPECT_TRUE(Contains(all, "OUT blue 发送遥调: 点号=25093, 值=1.500"));
    EXPECT_TRUE(Contains(all, "OUT blue 遥控已取消"));
    EXPECT_TRUE(Contains(all, "OUT blue 模拟主站已停止"));
    // Output and message lines interleave in posting order.
    EXPECT_LT(all.find("OUT blue 发送总召命令"), all.find("MSG black 总召激活确认"));

    // Read only after Run has returned, which is when the table is expected to be on disk.
    std::ifstream csv(o.pointsCsv);
    std::stringstream text;
    text << csv.rdbuf();
    EXPECT_EQ(text.str().rfind("kind,point,value,quality,cause,time\n", 0), 0u);
    // Values without a time tag leave the last column empty, so their rows end in a comma. The
    // rows of kinds 3 and 4 come from the select and setpoint actions and carry the cause of a
    // confirmation, not of an interrogation.
    for (const char* row :
         {"0,0,0,,20 响应总召唤,", "0,3,2,,20 响应总召唤,", "1,4,220.500,,20 响应总召唤,",
          "2,1,1000,,37 响应计数量总召唤,", "3,2,1(合),,7 激活确认,", "4,4,1.500,,7 激活确认,",
          "1,264,49.875,IV,20 响应总召唤,2026-05-17 08:30:15.250 SU"}) {
        EXPECT_TRUE(Contains(text.str(), row)) << row;
    }
}

// One way a run can fail: a change to the station's default configuration, the actions to run
// against it and the exact reason expected.
struct FailureCase {
    const char* name;
    std::function<void(sim::Iec104OutstationConfig&)> station;
    std::vector<const char*> actions;
    const char* reason;
};
// Test names and failure messages show the case by its name.
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class HeadlessFailureTest : public HeadlessRunTest,
                            public ::testing::WithParamInterface<FailureCase> {};

// The action texts themselves are valid, so the failure comes from how the station was configured
// to behave.
TEST_P(HeadlessFailureTest, StatusOneWithTheReason) {
    const FailureCase& tc = GetParam();
    sim::Iec104OutstationConfig c;
    tc.station(c);
    StartStation(c);
    HeadlessOptions o;
    o.seconds = 1;
    // The reason gives whole seconds, so 300 ms shows up as "within 0 s" in the expected text.
    o.actionTimeoutMs = 300;
    for (const char* text : tc.actions) {
        HeadlessAction a;
        std::string error;
        ASSERT_TRUE(ParseHeadlessAction(text, a, error));
        o.actions.push_back(a);
    }
    std::ostringstream out;
    CHeadlessRun run(o, out);
    std::string reason;
    EXPECT_EQ(run.Run(reason), CHeadlessRun::kExitFailed);
    EXPECT_EQ(reason, tc.reason);
}

// In SelectRefused an execute follows, but the reason names the select, the first action to fail.
// ExecuteUnanswered leaves the select reply at its default and silences only the execute.
// LinkNeverUp needs no actions, as the station withholds the STARTDT confirmation.
INSTANTIATE_TEST_SUITE_P(
    Headless, HeadlessFailureTest,
    ::testing::Values(FailureCase{"SelectRefused",
                                  [](auto& c) { c.selectReply = sim::SimReply::Refuse; },
                                  {"select:0:1", "execute"},
                                  "action select:0:1 was refused by the device"},
                      FailureCase{"ExecuteUnanswered",
                                  [](auto& c) { c.executeReply = sim::SimReply::Silent; },
                                  {"select:0:1", "execute"},
                                  "action execute was not confirmed within 0 s"},
                      FailureCase{"LinkNeverUp",
                                  [](auto& c) { c.confirmStartDt = false; },
                                  {},
                                  "the link never came up"}),
    [](const auto& info) { return std::string(info.param.name); });

// The folder exists but StartStation was not called, so there is no parameter file. The status
// differs from that of a failed run, and the reason names the file.
TEST_F(HeadlessRunTest, MissingParameterFileIsABadConfiguration) {
    std::ostringstream out;
    CHeadlessRun run(HeadlessOptions{}, out);
    std::string reason;
    EXPECT_EQ(run.Run(reason), CHeadlessRun::kExitBadUsage);
    EXPECT_NE(reason.find("protocals.json"), std::string::npos);
    EXPECT_TRUE(out.str().empty());  // nothing started, nothing connected
}

}  // namespace
}  // namespace orvo::test
