// Every command form of orvo-cli, on each protocol, through the headless run
// against the in-process simulators: each is confirmed (the run ends with
// status 0), the master reports each answer with the type's name, and the
// station logs each request with its type and the answer it gave. Refusals
// on request end the run with the type named.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "iec60870/asdu_types.h"
#include "iec60870/command_checks.h"
#include "session/headless_run.h"
#include "sim/iec101/iec101_outstation.h"
#include "sim/iec104/iec104_outstation.h"
#include "support/temp_config.h"

namespace orvo::test {
namespace {

struct FormCase {
    const char* form;  // as given to --do
    uint8_t ti104;     // the type each master sends; 0: not on that protocol
    uint8_t ti101;
    const char* step;    // the step word of the master's confirmation line
    const char* answer;  // what the station's log line says it answered
};

constexpr const char* kConfirmed = "-> COT=7(激活确认)";
constexpr const char* kTerminated = "-> COT=7(激活确认), COT=10(激活终止)";
constexpr const char* kDeselected = "-> COT=9(停止激活确认)";

// In order: a select is followed by its execute or cancel.
const std::vector<FormCase>& Forms() {
    static const std::vector<FormCase> forms = {
        {"select:2:1", 45, 45, "预置", kConfirmed},
        {"execute", 45, 45, "执行", kTerminated},
        {"select:2:2:type=46:qu=1", 46, 46, "预置", kConfirmed},
        {"cancel", 46, 46, "撤销", kDeselected},
        {"direct:2:1:type=47:qu=2", 47, 47, "执行", kTerminated},
        {"select:2:1:time", 58, 0, "预置", kConfirmed},
        {"execute", 58, 0, "执行", kTerminated},
        {"direct:2:2:type=46:time", 59, 0, "执行", kTerminated},
        {"direct:2:2:type=47:time", 60, 0, "执行", kTerminated},
        {"setpoint:2:-0.5:type=48:ql=5:select", 48, 48, "预置", kConfirmed},
        {"execute", 48, 48, "执行", kTerminated},
        {"setpoint:2:-7:type=49", 49, 49, "", kTerminated},
        {"setpoint:2:12.5", 50, 50, "", kTerminated},
        {"setpoint:2:0xFFFF0000:type=51", 51, 51, "", kTerminated},
        {"setpoint:2:0.25:type=48:time", 61, 0, "", kTerminated},
        {"setpoint:2:100:type=49:time:select", 62, 0, "预置", kConfirmed},
        {"cancel", 62, 0, "撤销", kDeselected},
        {"setpoint:2:1.5:time", 63, 0, "", kTerminated},
        {"setpoint:2:0x1:type=51:time", 64, 0, "", kTerminated},
        {"read:16385", 102, 102, nullptr, "读命令 COT=5(请求) CA=1 IOA=16385 -> TI=9 COT=5(请求)"},
        {"test", 107, 104, "", kConfirmed},
        {"reset:1", 105, 105, "", kConfirmed},
        {"param:1:0.25:type=110", 110, 110, "", kConfirmed},
        {"param:1:100:type=111:qpm=67", 111, 111, "", kConfirmed},
        {"param:1:2.5", 112, 112, "", kConfirmed},
        {"activate:1", 113, 113, "", kConfirmed},
    };
    return forms;
}

class HeadlessSimulatorTypes : public ::testing::TestWithParam<Protocol> {
protected:
    void SetUp() override { CHeadlessRun::ClearStopRequest(); }
    void TearDown() override {
        if (station104_) station104_->Stop();
        if (station101_) station101_->Stop();
    }

    bool On104() const { return GetParam() == Protocol::Iec104; }

    // The station of the protocol, every executed command terminated.
    void StartStation(const std::vector<sim::SimRefusal>& refusals = {}) {
        const std::vector<sim::SimObject> points = sim::DefaultPointSet(2);
        if (On104()) {
            sim::Iec104OutstationConfig c;
            c.points = points;
            c.setpointReply = sim::SimReply::ConfirmAndTerminate;
            c.refusals = refusals;
            station104_ = std::make_unique<sim::CIec104Outstation>(c);
            ASSERT_TRUE(station104_->Start());
            temp_.WriteParams(R"({"iec104_master": {"remote_addr": "127.0.0.1", "remote_port": )" +
                              std::to_string(station104_->Port()) + "}}");
        } else {
            sim::Iec101SimOptions o;
            o.balanced = true;
            o.ptyLink = (temp_.Root() / "link").string();
            o.points = points;
            o.refusals = refusals;
            station101_ = std::make_unique<sim::CIec101Outstation>(o);
            std::string error;
            ASSERT_TRUE(station101_->Open(error)) << error;
            ASSERT_TRUE(station101_->Start());
            temp_.WriteParams(R"({"ph101_master": {"device": ")" + o.ptyLink + R"("}})");
        }
    }
    std::vector<std::string> CommandLog() {
        return On104() ? station104_->TakeCommandLog() : station101_->TakeCommandLog();
    }
    int Run(const std::vector<std::string>& forms, int seconds, std::string& out,
            std::string& reason) {
        HeadlessOptions o;
        o.protocol = GetParam();
        o.seconds = seconds;
        o.parse = true;
        o.actionTimeoutMs = 5000;
        for (const std::string& text : forms) {
            HeadlessAction a;
            std::string error;
            EXPECT_TRUE(ParseHeadlessAction(text, a, error)) << error;
            o.actions.push_back(a);
        }
        std::ostringstream stream;
        CHeadlessRun run(o, stream);
        const int status = run.Run(reason);
        out = stream.str();
        return status;
    }

    TempConfig temp_;
    std::unique_ptr<sim::CIec104Outstation> station104_;
    std::unique_ptr<sim::CIec101Outstation> station101_;
};

TEST_P(HeadlessSimulatorTypes, EveryFormIsAnsweredAndReported) {
    StartStation();
    std::vector<const FormCase*> sent;
    std::vector<std::string> forms;
    for (const FormCase& f : Forms()) {
        if ((On104() ? f.ti104 : f.ti101) == 0) continue;
        sent.push_back(&f);
        forms.push_back(f.form);
    }
    std::string out, reason;
    ASSERT_EQ(Run(forms, 12, out, reason), CHeadlessRun::kExitOk) << reason << "\n" << out;

    // The station's log: the requests of the run in order (the link's own
    // interrogations and clock synchronisation among them), each command with
    // its type and the answer given.
    std::vector<std::string> log = CommandLog();
    size_t at = 0;
    for (const FormCase* f : sent) {
        SCOPED_TRACE(f->form);
        const uint8_t ti = On104() ? f->ti104 : f->ti101;
        const std::string head = "TI=" + std::to_string(ti) + " " + iec60870::CommandTypeName(ti);
        while (at < log.size() && log[at].rfind(head, 0) != 0) ++at;
        ASSERT_LT(at, log.size()) << "no line for " << head;
        EXPECT_NE(log[at].find(f->answer), std::string::npos) << log[at];
        ++at;
        // The master's own line for the answer, with the type's word, the
        // same on both protocols; a read's is the value it read.
        if (ti == iec60870::C_RD_NA_1) {
            EXPECT_NE(out.find("OUT green 收到读命令应答：信息体地址=16385，值="),
                      std::string::npos);
        }
        if (f->step == nullptr) continue;
        const std::string word = CommandWord(ti) + f->step;
        std::string line = word + "确认成功!";
        if (std::string(f->step) == "撤销") line = "收到" + word + "确认";
        EXPECT_NE(out.find(line + "\n"), std::string::npos) << line;
    }
}

// A type refused on request: the run ends with the refusal, and the master's
// red line names the type and the cause the station gave.
TEST_P(HeadlessSimulatorTypes, RefusedTypeEndsTheRunWithItsName) {
    const uint8_t refused = On104() ? iec60870::C_DC_TA_1 : iec60870::P_ME_NC_1;
    StartStation(
        {{refused, On104() ? iec60870::COT_UNKNOWN_OBJECT_ADDRESS : sim::kRefuseNegative}});
    const std::string form = On104() ? "direct:2:2:type=46:time" : "param:1:2.5";
    std::string out, reason;
    EXPECT_EQ(Run({"setpoint:2:1.5", form, "reset:1"}, 6, out, reason), CHeadlessRun::kExitFailed);
    EXPECT_EQ(reason, "action " + form + " was refused by the device");
    const std::string line =
        On104() ? "OUT red 从站否定带时标双点命令执行" : "OUT red 从站否定短浮点测量值参数";
    const size_t red = out.find(line);
    ASSERT_NE(red, std::string::npos) << out;
    EXPECT_NE(out.find(On104() ? "（COT=47）" : "（COT=7）", red), std::string::npos) << out;
    const std::vector<std::string> log = CommandLog();
    const std::string answer =
        On104() ? "-> COT=47(未知的信息对象地址) P/N" : "-> COT=7(否定的激活确认) P/N";
    bool logged = false;
    for (const std::string& l : log) {
        if (l.rfind("TI=" + std::to_string(refused) + " ", 0) == 0)
            logged = l.find(answer) != std::string::npos;
        // Nothing after the refused one was sent.
        EXPECT_EQ(l.rfind("TI=105 ", 0), std::string::npos) << l;
    }
    EXPECT_TRUE(logged);
}

// A command the protocol has no type for is refused with the other checks of
// the arguments: status 2 before the port is opened, not a failure once the
// link is up.
TEST(HeadlessProtocolTypes, TimeTaggedCommandOnIec101IsRefusedBeforeTheLinkOpens) {
    CHeadlessRun::ClearStopRequest();
    TempConfig temp;
    sim::Iec101SimOptions so;
    so.balanced = true;
    so.ptyLink = (temp.Root() / "link").string();
    sim::CIec101Outstation station(so);
    std::string error;
    ASSERT_TRUE(station.Open(error)) << error;
    ASSERT_TRUE(station.Start());
    temp.WriteParams(R"({"ph101_master": {"device": ")" + so.ptyLink + R"("}})");
    for (const char* form : {"direct:0:1:time", "setpoint:2:1.5:type=50:time"}) {
        SCOPED_TRACE(form);
        HeadlessOptions o;
        o.protocol = Protocol::Iec101Balanced;
        o.seconds = 3;
        for (const char* text : {"gi", form}) {
            HeadlessAction a;
            ASSERT_TRUE(ParseHeadlessAction(text, a, error)) << error;
            o.actions.push_back(a);
        }
        std::ostringstream out;
        CHeadlessRun run(o, out);
        std::string reason;
        EXPECT_EQ(run.Run(reason), CHeadlessRun::kExitBadUsage) << reason;
        EXPECT_EQ(reason.rfind(std::string("action ") + form + ": IEC 101 has no time-tagged", 0),
                  0u)
            << reason;
        EXPECT_TRUE(out.str().empty()) << out.str();
    }
    EXPECT_TRUE(station.ReceivedFrames().empty());
    station.Stop();
}

// The 101 masters count points from the configured bases: the commands,
// the check of their addresses and the tables.
TEST(Headless101Bases, CommandsGoToTheConfiguredBases) {
    CHeadlessRun::ClearStopRequest();
    TempConfig temp;
    sim::Iec101SimOptions o;
    o.balanced = true;
    o.ptyLink = (temp.Root() / "link").string();
    sim::CIec101Outstation station(o);
    std::string error;
    ASSERT_TRUE(station.Open(error)) << error;
    ASSERT_TRUE(station.Start());
    temp.WriteParams(R"({"ph101_master": {"device": ")" + o.ptyLink +
                     R"(", "telectrl_base_addr": 100, "telereg_base_addr": 200,
                         "telemetry_base_addr": 300}})");
    auto run = [&](std::initializer_list<const char*> forms, std::string& out,
                   std::string& reason) {
        HeadlessOptions h;
        h.protocol = Protocol::Iec101Balanced;
        h.seconds = 5;
        h.actionTimeoutMs = 5000;
        for (const char* text : forms) {
            HeadlessAction a;
            EXPECT_TRUE(ParseHeadlessAction(text, a, error)) << error;
            h.actions.push_back(a);
        }
        std::ostringstream stream;
        CHeadlessRun headless(h, stream);
        const int status = headless.Run(reason);
        out = stream.str();
        return status;
    };
    std::string out, reason;
    ASSERT_EQ(
        run({"select:0:1", "execute", "setpoint:1:1.5", "param:2:2.5", "activate:3"}, out, reason),
        CHeadlessRun::kExitOk)
        << reason << "\n"
        << out;
    EXPECT_NE(out.find("101 参数：遥信=1 遥测=300 遥控=100 遥调=200"), std::string::npos);
    std::vector<std::string> addressed;
    for (const std::string& line : station.TakeCommandLog()) {
        for (const char* ti : {"TI=45 ", "TI=50 ", "TI=112 ", "TI=113 "}) {
            if (line.rfind(ti, 0) != 0) continue;
            const size_t ioa = line.find(" IOA=") + 1;
            addressed.push_back(ti + line.substr(ioa, line.find(' ', ioa) - ioa));
        }
    }
    EXPECT_EQ(addressed,
              (std::vector<std::string>{"TI=45 IOA=100", "TI=45 IOA=100", "TI=50 IOA=201",
                                        "TI=112 IOA=302", "TI=113 IOA=303"}));
    // The address check counts from the configured base too.
    EXPECT_EQ(run({"select:65436:1"}, out, reason), CHeadlessRun::kExitBadUsage);
    EXPECT_EQ(reason,
              "action select:65436:1: address 65536 (point 65436 + base 100) does not fit the "
              "object address field (0~65535)");
    station.Stop();
}

INSTANTIATE_TEST_SUITE_P(Protocols, HeadlessSimulatorTypes,
                         ::testing::Values(Protocol::Iec104, Protocol::Iec101Balanced),
                         [](const auto& info) {
                             return info.param == Protocol::Iec104 ? "Iec104" : "Iec101Balanced";
                         });

}  // namespace
}  // namespace orvo::test
