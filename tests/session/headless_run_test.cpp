// The headless run behind orvo-cli: action parsing, the console lines, the
// action sequence against the in-process station, and the exit status.

#include "session/headless_run.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <ostream>
#include <regex>
#include <sstream>
#include <thread>

#include "runtime/config_mgr.h"
#include "runtime/records.h"
#include "session/headless_console.h"
#include "sim/iec104/iec104_outstation.h"
#include "support/temp_config.h"
#include "support/wait.h"

namespace orvo::test {
namespace {

namespace fs = std::filesystem;

// What a run prints on its own thread, readable meanwhile from another.
class SharedOutput : public std::streambuf {
public:
    // Returns a copy made under the lock: the run may append, and so move the buffer, while the
    // reader still searches its text.
    std::string Text() const {
        std::lock_guard<std::mutex> lock(lock_);
        return text_;
    }

protected:
    // No put area is ever set, so the stream hands each character over here or through xsputn at
    // once, and a reader sees it without waiting for a flush.
    int overflow(int c) override {
        // End of file carries no character; any value other than eof tells the stream that the
        // call succeeded.
        if (c == traits_type::eof()) return traits_type::not_eof(c);
        std::lock_guard<std::mutex> lock(lock_);
        text_.push_back(static_cast<char>(c));
        return c;
    }
    // The block goes in under one lock, so a reader never sees half of it. Returning less than n
    // would make the stream report a failed write.
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        std::lock_guard<std::mutex> lock(lock_);
        text_.append(s, static_cast<size_t>(n));
        return n;
    }

private:
    mutable std::mutex lock_;
    std::string text_;
};

// Where ok is false only the text counts; kind, point and value are fillers that are not compared.
struct ActionCase {
    const char* text;
    bool ok;
    HeadlessActionKind kind;
    int32_t point;
    double value;
};

// Besides the syntax the rows pin the range of a setpoint, which is a single-precision number:
// 1e40 is beyond its largest value, about 3.4e38, and 1e-50 is so small that it would turn into 0.
// Both are refused, not rounded.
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
        {"setpoint:1:nan", false, {}, 0, 0},
        {"setpoint:1:inf", false, {}, 0, 0},
        {"setpoint:1:1e40", false, {}, 0, 0},  // beyond single precision
        {"setpoint:1:3.4e38", true, HeadlessActionKind::Setpoint, 1, static_cast<double>(3.4e38f)},
        // One reading with the setpoint dialog: what was typed, or nothing.
        {"setpoint:1: 0.1 ", true, HeadlessActionKind::Setpoint, 1, static_cast<double>(0.1f)},
        {"setpoint:1:12,5", false, {}, 0, 0},
        {"setpoint:1:12.5x", false, {}, 0, 0},
        {"setpoint:1:0x10", false, {}, 0, 0},
        {"setpoint:1:1e-50", false, {}, 0, 0},
        {"setpoint:1:-nan", false, {}, 0, 0},
        {"gi:1", false, {}, 0, 0},
        {"", false, {}, 0, 0},
        {"reboot", false, {}, 0, 0},
    };
    for (const ActionCase& c : cases) {
        HeadlessAction a;
        std::string error;
        EXPECT_EQ(ParseHeadlessAction(c.text, a, error), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_FALSE(error.empty()) << c.text;
            continue;
        }
        EXPECT_EQ(a.kind, c.kind) << c.text;
        EXPECT_EQ(a.point, c.point) << c.text;
        // A setpoint comes back as the nearest float, widened again: 0.1 becomes about
        // 0.10000000149. The table therefore casts from 0.1f and 3.4e38f; the plain double would
        // differ by more than this comparison allows.
        EXPECT_DOUBLE_EQ(a.value, c.value) << c.text;
    }
}

// A text of several lines gets the tag and colour before each line, CR LF becomes a bare line
// feed, and the empty line at the end of a text prints nothing. Blanks before a line end are kept,
// as in the frame line.
TEST(HeadlessAction, ConsoleLinesKeepTheTextAndNameTheColour) {
    std::ostringstream out;
    PrintConsoleLine(out, "OUT", COLOR_RED, "连接超时!\r\n");
    PrintConsoleLine(out, "MSG", COLOR_BLACK, "单点遥信: \r\n遥信点号[0]=1 \r\n\r\n");
    PrintConsoleLine(out, "MSG", COLOR_BLUE, "[t] 发送>> 68 04 07 00 00 00 \r\n");
    PrintConsoleLine(out, "OUT", COLOR_GREEN, "ok\r\n");
    EXPECT_EQ(out.str(),
              "OUT red 连接超时!\n"
              "MSG black 单点遥信: \n"
              "MSG black 遥信点号[0]=1 \n"
              "MSG blue [t] 发送>> 68 04 07 00 00 00 \n"
              "OUT green ok\n");
}

// Each test has a folder of its own, with the configuration in a subfolder of it, and at most one
// station in this process. The parameter file must be written before the run, as a run without it
// is refused.
class HeadlessRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        temp_ = std::make_unique<TempConfig>();
        dir_ = temp_->Root();
        config_ = temp_->Dir();
        // The stop request belongs to the class, not to a run, so one left by an earlier test
        // would reach this one's run. TearDown clears it again for whatever follows.
        CHeadlessRun::ClearStopRequest();
    }
    void TearDown() override {
        if (station_) station_->Stop();
        temp_.reset();
        CHeadlessRun::ClearStopRequest();
    }
    // The port is known only once the station listens, so the parameter file is written after
    // Start. Tests that need the file wrong, or the station gone, start the station themselves
    // instead.
    void StartStation(sim::Iec104OutstationConfig c, const std::string& extraKeys = "") {
        station_ = std::make_unique<sim::CIec104Outstation>(std::move(c));
        ASSERT_TRUE(station_->Start());
        WriteParams(R"({"iec104_master": {"remote_addr": "127.0.0.1", "remote_port": )" +
                    std::to_string(station_->Port()) + extraKeys + "}}");
    }
    void WriteParams(const std::string& json) { temp_->WriteParams(json); }
    // The second argument bounds the whole run in seconds. A bad text is reported with EXPECT
    // because ASSERT needs a function that returns nothing.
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
    // The line feed pins the end of the line: "STAT sent_ti_45 2" does not match a count of 20.
    static bool Contains(const std::string& all, const std::string& line) {
        return all.find(line + "\n") != std::string::npos;
    }

    std::unique_ptr<TempConfig> temp_;
    fs::path dir_;
    fs::path config_;
    std::unique_ptr<sim::CIec104Outstation> station_;
};

TEST_F(HeadlessRunTest, EveryActionConfirmedGivesStatusZeroAndTheTables) {
    sim::Iec104OutstationConfig c;
    c.points = sim::DefaultPointSet(2);
    // A value with its quality and the device's time tag, for the CSV's last columns.
    sim::SimObject tagged{36, 0x4109, 49.875, QUALITY_IV};
    // In order year, month, day, weekday, hour, minute, second and millisecond: 17 May 2026 is a
    // Sunday, day 7. The last flag comes out as SU in the table.
    tagged.time = {true, {2026, 5, 17, 7, 8, 30, 15, 250}, false, true};
    c.objects = {tagged};
    StartStation(c);
    // The order matters: execute needs a select confirmed before it, and the station answers each
    // action, so the whole sequence fits into the 2 s of the run.
    HeadlessOptions o =
        Options({"gi", "ci", "clock", "select:2:1", "execute", "setpoint:4:1.5"}, 2);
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
    // The address is the point plus a base: 2 + 24577 = 24579 for the select, and 4 + 25089 =
    // 25093 for the setpoint below.
    EXPECT_TRUE(Contains(all, "OUT blue 发送遥控预置: 点号=24579, 值=1"));
    EXPECT_TRUE(Contains(all, "MSG black 遥控预置确认成功!"));
    EXPECT_TRUE(Contains(all, "OUT blue 发送遥调: 点号=25093, 值=1.500"));
    EXPECT_TRUE(Contains(all, "OUT blue 模拟主站已停止"));
    // Output and message lines interleave in posting order.
    EXPECT_LT(all.find("OUT blue 发送总召命令"), all.find("MSG black 总召激活确认"));
    // The link statistics close the output, one STAT line each. Select and
    // execute went out as TI 45; the cancel after the execute deselects nothing.
    const size_t stats = all.find("\nSTAT ");
    ASSERT_NE(stats, std::string::npos);
    EXPECT_GT(stats, all.find("OUT blue 模拟主站已停止"));
    // Searching on from the first STAT line finds no further output line, so the statistics really
    // come last.
    EXPECT_EQ(all.find("\nOUT ", stats), std::string::npos);
    for (const char* line :
         {"STAT link_ups 1", "STAT commands_refused 0", "STAT commands_timed_out 0",
          "STAT sent_ti_45 2", "STAT sent_ti_50 1", "STAT sent_ti_103 1", "STAT unframed 0"}) {
        EXPECT_TRUE(Contains(all.substr(stats), line)) << line;
    }

    std::ifstream csv(o.pointsCsv);
    std::stringstream text;
    text << csv.rdbuf();
    EXPECT_EQ(text.str().rfind("kind,point,value,quality,cause,time\n", 0), 0u);
    // A row that ends in a comma has no time. The causes follow the actions: 20 for gi, 37 for ci,
    // 7 for the confirmed commands. Point 264 in the last row is the tagged object, 0x4109 = 16649
    // less the base 16385, with its quality IV and its own time.
    for (const char* row :
         {"0,0,0,,20 响应总召唤,", "0,3,2,,20 响应总召唤,", "1,4,220.500,,20 响应总召唤,",
          "2,1,1000,,37 响应计数量总召唤,", "3,2,1(合),,7 激活确认,", "4,4,1.500,,7 激活确认,",
          "1,264,49.875,IV,20 响应总召唤,2026-05-17 08:30:15.250 SU"}) {
        EXPECT_TRUE(Contains(text.str(), row)) << row;
    }
}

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

TEST_P(HeadlessFailureTest, StatusOneWithTheReason) {
    const FailureCase& tc = GetParam();
    sim::Iec104OutstationConfig c;
    tc.station(c);
    StartStation(c);
    HeadlessOptions o;
    o.seconds = 2;
    // Short, so an unanswered action fails long before the 2 s of the run are over. The message
    // counts whole seconds, which is why 300 ms reads as "within 0 s".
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

// A case that leaves the station unchanged fails by its own order of actions: execute with no
// select before it, or cancel after an execute that has already used the select up.
// LinkNeverActivated needs no action at all, as a link that never comes up is a failure by itself.
// The case names become test names, so they must differ and stay free of blanks and punctuation.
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
                      FailureCase{"LinkNeverActivated",
                                  [](auto& c) { c.confirmStartDt = false; },
                                  {},
                                  "the link never came up: connected, but the device never "
                                  "confirmed STARTDT: the link was never activated"},
                      FailureCase{"ExecuteWithNothingSelected",
                                  [](auto&) {},
                                  {"execute"},
                                  "action execute: nothing is selected (no select:POINT:VALUE "
                                  "was confirmed before it)"},
                      FailureCase{"ReadRefused",
                                  [](auto& c) {
                                      // Type 102 is the read command; the second number is the
                                      // cause the station answers with.
                                      c.refusals = {{102, 45}};  // unknown cause, P/N
                                  },
                                  {"read:16385"},
                                  "action read:16385 was refused by the device"},
                      FailureCase{"CancelWithNothingSelected",
                                  [](auto&) {},
                                  {"select:0:1", "execute", "cancel"},
                                  "action cancel: nothing is selected (no select:POINT:VALUE is "
                                  "outstanding before it)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HeadlessRunTest, RefusedConnectionIsNamedInTheReason) {
    // A station started and stopped again leaves a port number on which a connection is refused,
    // which a fixed number could not promise.
    station_ = std::make_unique<sim::CIec104Outstation>();
    ASSERT_TRUE(station_->Start());
    const std::string port = std::to_string(station_->Port());
    station_->Stop();  // nothing listens on the port any more
    WriteParams(R"({"iec104_master": {"remote_addr": "127.0.0.1", "remote_port": )" + port + "}}");
    HeadlessOptions o;
    o.seconds = 1;
    std::ostringstream out;
    CHeadlessRun run(o, out);
    std::string reason;
    EXPECT_EQ(run.Run(reason), CHeadlessRun::kExitFailed);
    EXPECT_EQ(reason,
              "the link never came up: the connection to 127.0.0.1:" + port + " was refused");
    EXPECT_TRUE(Contains(out.str(), "OUT red 连接失败, 错误码: 111 (Connection refused)"));
}

TEST_F(HeadlessRunTest, CancelWaitsForTheDeactivationConfirmation) {
    StartStation({});
    // No execute stands between the two, so the select is still outstanding and the cancel goes
    // out to the station.
    HeadlessOptions o = Options({"select:1:0", "cancel"}, 5);
    std::ostringstream out;
    CHeadlessRun run(o, out);
    std::string reason;
    EXPECT_EQ(run.Run(reason), CHeadlessRun::kExitOk) << reason;
    const std::string all = out.str();
    EXPECT_LT(all.find("OUT blue 遥控已取消"), all.find("OUT blue 收到遥控撤销确认"));
    // Needed beside the comparison above: a missing confirmation would give npos, which is larger
    // than every position and would pass as later.
    EXPECT_NE(all.find("OUT blue 收到遥控撤销确认"), std::string::npos);
}

// A signal ends the run as its time bound would, with the stop lines and the tables.
TEST_F(HeadlessRunTest, StopRequestEndsTheRunCleanly) {
    sim::Iec104OutstationConfig c;
    c.points = sim::DefaultPointSet(1);
    StartStation(c);
    HeadlessOptions o;
    // Far longer than the test needs, so the end of the run comes from the stop request and not
    // from the clock.
    o.seconds = 60;
    o.pointsCsv = (dir_ / "points.csv").string();
    // Run writes on this thread while the stopper reads, so the text has to be locked.
    SharedOutput shared;
    std::ostream out(&shared);
    CHeadlessRun run(o, out);
    std::thread stopper([&] {
        // The interrogation's termination printed: its points are in the table.
        static const std::regex termination("接收>> 68 0E( [0-9A-F]{2}){4} 64 01 0A 00 ");
        // The pattern is a frame of length 0E = 14 with four control octets, then type 64 = 100,
        // the interrogation, and cause 0A = 10, its termination. The control octets hold changing
        // sequence numbers and are left open.
        const bool terminated =
            WaitUntil([&] { return std::regex_search(shared.Text(), termination); });
        // EXPECT, not ASSERT: leaving the lambda here would skip the stop request, and Run would
        // go on to its 60 s bound.
        EXPECT_TRUE(terminated);
        CHeadlessRun::RequestStop(SIGTERM);
    });
    std::string reason;
    // The status a shell gives for a process ended by a signal: 128 + 15 = 143.
    EXPECT_EQ(run.Run(reason), 128 + SIGTERM);
    stopper.join();
    EXPECT_EQ(reason, "stopped by SIGTERM");
    EXPECT_TRUE(Contains(shared.Text(), "OUT blue 模拟主站已停止"));
    EXPECT_TRUE(station_->WaitFor([](auto& s, auto&) { return !s.connected; }, 5000));
    std::ifstream csv(o.pointsCsv);
    std::stringstream text;
    text << csv.rdbuf();
    EXPECT_EQ(text.str().rfind("kind,point,value,quality,cause,time\n", 0), 0u);
    EXPECT_TRUE(Contains(text.str(), "0,0,0,,20 响应总召唤,"));
}

struct BadConfigCase {
    const char* name;
    std::string params;     // protocals.json; "STATION" is replaced by the station's port
    std::string pointsCsv;  // relative to the test folder; "" none
    std::vector<const char*> actions;
    std::string reasonPart;  // found in the reason
    std::string redLine;     // found among the output lines; "" none
};
// Test names and failure messages show the case by its name.
void PrintTo(const BadConfigCase& c, std::ostream* os) {
    *os << c.name;
}

class HeadlessBadConfigTest : public HeadlessRunTest,
                              public ::testing::WithParamInterface<BadConfigCase> {};

// Status 2, nothing connected to a device the operator did not name.
TEST_P(HeadlessBadConfigTest, StatusTwoNamingTheCause) {
    const BadConfigCase& tc = GetParam();
    // The station runs although no case should reach it: only with something listening does a
    // connection count of 0 prove that nothing was tried.
    station_ = std::make_unique<sim::CIec104Outstation>();
    ASSERT_TRUE(station_->Start());
    std::string params = tc.params;
    const size_t at = params.find("STATION");
    // The 7 is the length of "STATION". A case without that word, such as "{}", is written as it
    // stands.
    if (at != std::string::npos) params.replace(at, 7, std::to_string(station_->Port()));
    WriteParams(params);
    // A name in the output folder that leads into the configuration folder, for the case that
    // writes its table through a link. The other cases do not name it.
    fs::create_symlink(config_ / "protocals.json", dir_ / "link.csv");
    HeadlessOptions o = Options({}, 2);
    for (const char* text : tc.actions) {
        HeadlessAction a;
        std::string error;
        ASSERT_TRUE(ParseHeadlessAction(text, a, error));
        o.actions.push_back(a);
    }
    if (!tc.pointsCsv.empty()) o.pointsCsv = (dir_ / tc.pointsCsv).string();
    std::ostringstream out;
    CHeadlessRun run(o, out);
    std::string reason;
    EXPECT_EQ(run.Run(reason), CHeadlessRun::kExitBadUsage) << reason;
    EXPECT_NE(reason.find(tc.reasonPart), std::string::npos) << reason;
    if (!tc.redLine.empty()) {
        EXPECT_TRUE(Contains(out.str(), "OUT red " + tc.redLine)) << out.str();
    }
    // Nothing was connected: no action ran on the device before the refusal.
    EXPECT_EQ(station_->Stats().connections, 0u);
    // The configuration folder is untouched.
    std::ifstream file(config_ / "protocals.json");
    std::stringstream kept;
    kept << file.rdbuf();
    // The text read back must equal what was written, so neither a corrected parameter nor a table
    // written through the link has changed the file.
    EXPECT_EQ(kept.str(), params);
}

// Both braces stay open: a case adds its keys, if it has some, and then "}}". STATION stands
// without quotes so that the port becomes a JSON number.
const std::string kStation =
    R"({"iec104_master": {"remote_addr": "127.0.0.1", "remote_port": STATION)";

// The limit of w depends on k, so 5 is refused where k is 4. An address has three octets, at most
// 16777215; 16777215 + 24577 = 16801792 does not fit, though the point alone would. Addresses are
// checked before the first action runs, so the gi in the last case reaches no device either.
INSTANTIATE_TEST_SUITE_P(
    Headless, HeadlessBadConfigTest,
    ::testing::Values(BadConfigCase{"NoDeviceAddress",
                                    "{}",
                                    "",
                                    {},
                                    "remote_addr",
                                    "参数 remote_addr 未给出，命令行运行不使用内置的默认设备"},
                      BadConfigCase{"AddressOfTheWrongType",
                                    R"({"iec104_master": {"remote_addr": 7}})",
                                    "",
                                    {},
                                    "wrong JSON type: remote_addr",
                                    ""},
                      BadConfigCase{"TimerAsText",
                                    kStation + R"(, "t1": "30s"}})",
                                    "",
                                    {},
                                    "wrong JSON type: t1",
                                    "参数 t1 的类型不正确, 已使用 30"},
                      BadConfigCase{"WindowOfZero",
                                    kStation + R"(, "k": 0, "pub_addr": 70000}})",
                                    "",
                                    {},
                                    "out of range: pub_addr, k",
                                    "参数 k 的值 0 无效，允许值：1~32767"},
                      BadConfigCase{"ReceiveWindowBeyondTheSendWindow",
                                    kStation + R"(, "k": 4, "w": 5}})",
                                    "",
                                    {},
                                    "out of range: w",
                                    "参数 w 的值 5 无效，允许值：1~4（不大于 k）"},
                      BadConfigCase{"CommonAddressZero",
                                    kStation + R"(, "pub_addr": 0}})",
                                    "",
                                    {},
                                    "out of range: pub_addr",
                                    "参数 pub_addr 的值 0 无效，允许值：1~65534"},
                      BadConfigCase{"FractionalTimer",
                                    kStation + R"(, "t3": 7.5}})",
                                    "",
                                    {},
                                    "wrong JSON type: t3",
                                    "参数 t3 的值 7.5 不是整数，须为整数秒"},
                      BadConfigCase{"AddressThatIsNoAddress",
                                    R"({"iec104_master": {"remote_addr": "127.0.0.1:2404"}})",
                                    "",
                                    {},
                                    "out of range: remote_addr",
                                    "参数 remote_addr 的值 \"127.0.0.1:2404\" 不是有效的 IP 地址"},
                      BadConfigCase{"NestedTooDeep",
                                    std::string(1200, '[') + std::string(1200, ']'),
                                    "",
                                    {},
                                    "not valid JSON",
                                    ""},
                      BadConfigCase{"TablesIntoTheConfigurationFolder",
                                    kStation + "}}",
                                    "config/yx.csv",
                                    {},
                                    "configuration folder",
                                    ""},
                      BadConfigCase{"TablesThroughALinkIntoTheFolder",
                                    kStation + "}}",
                                    "link.csv",
                                    {},
                                    "configuration folder",
                                    ""},
                      BadConfigCase{"TablesIntoAMissingFolder",
                                    kStation + "}}",
                                    "no/such/points.csv",
                                    {},
                                    "cannot create --points-csv",
                                    ""},
                      BadConfigCase{
                          "SelectBeyondTheAddressField",
                          kStation + "}}",
                          "",
                          {"select:16777215:1"},
                          "address 16801792 (point 16777215 + base 24577) does not fit",
                          "",
                      },
                      BadConfigCase{
                          "SetpointBeyondTheFieldAfterAnInterrogation",
                          kStation + "}}",
                          "",
                          {"gi", "setpoint:99999999:1"},
                          "address 100025088 (point 99999999 + base 25089) does not fit",
                          "",
                      }),
    [](const auto& info) { return std::string(info.param.name); });

// Blanks around a hand-typed address are no part of it.
TEST_F(HeadlessRunTest, AddressWithBlanksAroundItReachesTheDevice) {
    station_ = std::make_unique<sim::CIec104Outstation>();
    ASSERT_TRUE(station_->Start());
    // The raw string passes the backslash and the t on unchanged, and the JSON parser makes a tab
    // of them; the address thus has a blank before it and a tab after it.
    WriteParams(R"({"iec104_master": {"remote_addr": " 127.0.0.1\t", "remote_port": )" +
                std::to_string(station_->Port()) + "}}");
    std::ostringstream out;
    CHeadlessRun run(Options({"gi"}, 2), out);
    std::string reason;
    // Status 0 includes a link that came up.
    EXPECT_EQ(run.Run(reason), CHeadlessRun::kExitOk) << reason;
}

// Two outputs, or the tables and the capture read back, naming one file
// however written: refused before the run, nothing connected or written.
TEST_F(HeadlessRunTest, OutputsNamingOneFileAreRefusedBeforeTheRun) {
    StartStation({});
    const fs::path capture = dir_ / "run.pcap";
    const fs::path kept = dir_ / "kept.pcap";
    // Known content, so the last check can tell whether a refused run opened this file for
    // writing.
    TempConfig::WriteFile(kept.string(), "kept");
    // Two names for one file on disk; comparing paths, even resolved ones, would not show it.
    fs::create_hard_link(kept, dir_ / "hard.csv");
    fs::create_symlink(capture, dir_ / "link.csv");  // dangling until the capture is made
    fs::create_directory_symlink(dir_, dir_ / "here");
    struct Case {
        const char* name;
        fs::path capture, csv, readBack;
    };
    // run.pcap is not there during the test, so the rows that name it have to be decided from
    // paths and links alone; the rows with the hard link can be decided only by the files
    // themselves. The folder "none" does not exist either.
    const Case cases[] = {
        {"one path", capture, capture, {}},
        {"relative and absolute", fs::relative(capture), capture, {}},
        {"through a folder link", capture, dir_ / "here" / "run.pcap", {}},
        {"dot segments", capture, dir_ / "none" / ".." / "run.pcap", {}},
        {"a link to the capture to be", capture, dir_ / "link.csv", {}},
        {"one file under two names", kept, dir_ / "hard.csv", {}},
        {"the capture read back", {}, dir_ / "hard.csv", kept},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessOptions o = Options({"gi"}, 2);
        o.capture = c.capture.string();
        o.pointsCsv = c.csv.string();
        o.readCapture = c.readBack.string();
        std::ostringstream out;
        CHeadlessRun run(o, out);
        std::string reason;
        EXPECT_EQ(run.Run(reason), CHeadlessRun::kExitBadUsage) << reason;
        // The refusals are worded differently: two outputs name the same file, or an output would
        // overwrite the capture that is to be read.
        EXPECT_NE(reason.find(c.readBack.empty() ? "name the same file" : "the capture read back"),
                  std::string::npos)
            << reason;
        // Not even the start line is printed: the check comes before the master starts.
        EXPECT_TRUE(out.str().empty()) << out.str();
    }
    EXPECT_EQ(station_->Stats().connections, 0u);
    EXPECT_FALSE(fs::exists(capture));
    std::ifstream file(kept);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ(text.str(), "kept");
}

// The fixture writes no parameter file by itself, and this test leaves it so. The run is refused
// even though it has no action to carry out, and the reason names the file.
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
