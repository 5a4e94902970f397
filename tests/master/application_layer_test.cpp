// The application layer the masters share, proven through the masters: one
// table of command cases runs against the 104 master, the balanced and the
// unbalanced 101 master, each against its built-in simulator, and gives the
// same command events and the same 遥控/遥调 rows on all three.

#include <gtest/gtest.h>
#include <json/value.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "iec101/iec101_master_factory.h"
#include "iec104/iec104_master_factory.h"
#include "iec60870/asdu_types.h"
#include "runtime/config_mgr.h"
#include "runtime/protocol.h"
#include "runtime/run_sink.h"
#include "sim/iec101/iec101_outstation.h"
#include "sim/iec104/iec104_outstation.h"
#include "sim/sim_objects.h"
#include "support/command_outcomes.h"
#include "support/point_expect.h"
#include "support/recording_window.h"
#include "support/temp_config.h"
#include "support/wait.h"

namespace orvo {
namespace {

using namespace iec60870;
using test::ExpectedPoint;
using Policy = sim::SimReplyPolicy;

// What the table's commands may change of the station's replies.
using PolicyChange = std::function<void(Policy&)>;

struct Case {
    const char* name;
    PolicyChange replies;  // on top of the defaults; empty: the defaults
    std::function<void(IOrvoMaster&)> command;
    // Settled once this many events of the command kinds below came.
    size_t events;
    std::vector<std::string> outcomes;        // test::OutcomesOf, the commands' own
    std::vector<ExpectedPoint> rows;          // 遥控 and 遥调 rows posted
    const char* refusal = nullptr;            // the red output line that begins so
    const char* parse = nullptr;              // the message-view line of a confirmation
    std::function<void(IOrvoMaster&)> after;  // leaves the master idle for the next case
};

void Idle(IOrvoMaster& m) {
    m.EndControlWait(IOrvoMaster::ControlWaitEnd::TimedOut);
}

// Default bases: 遥控 0x6001, 遥调 0x6201.
const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"select and execute",
         {},
         [](IOrvoMaster& m) { m.SelectControl(0x6003, 1); },
         1,
         {"Select 7"},
         {},
         nullptr,
         "遥控预置确认成功!",
         [](IOrvoMaster& m) { m.ExecuteControl(); }},
        {"the execute of that select",
         {},
         nullptr,  // sent by the case before
         2,
         {"Execute 7", "Execute 10"},
         {{POINT_CONTROL, 2, "1(合)"}},
         nullptr,
         "遥控执行确认成功!",
         nullptr},
        {"select refused",
         [](Policy& p) { p.selectReply = sim::SimReply::Refuse; },
         [](IOrvoMaster& m) { m.SelectControl(0x6003, 0); },
         1,
         {"Select 7-"},
         {},
         "从站否定遥控预置",
         nullptr,
         nullptr},
        {"double command sent at once",
         {},
         [](IOrvoMaster& m) {
             m.IssueCommand({C_DC_NA_1, 0x6004, 2, 0}, CommandMode::Direct);
         },
         2,
         {"Execute 7", "Execute 10"},
         {{POINT_CONTROL, 3, "2(合)"}},
         nullptr,
         "双点命令执行确认成功!",
         nullptr},
        {"setpoint confirmed",
         {},
         [](IOrvoMaster& m) { m.Setpoint(0x6205, 12.5f); },
         2,
         {"Setpoint 7", "Setpoint 10"},
         {{POINT_SETPOINT, 4, "12.500"}},
         nullptr,
         "遥调确认成功!",
         nullptr},
        {"setpoint refused",
         [](Policy& p) { p.setpointReply = sim::SimReply::Refuse; },
         [](IOrvoMaster& m) { m.Setpoint(0x6205, -3.0f); },
         1,
         {"Setpoint 7-"},
         {},
         "从站否定遥调",
         nullptr,
         nullptr},
        {"normalised setpoint sent at once",
         {},
         [](IOrvoMaster& m) {
             m.IssueCommand({C_SE_NA_1, 0x6206, 0.5, 0}, CommandMode::Direct);
         },
         2,
         {"Setpoint 7", "Setpoint 10"},
         {{POINT_SETPOINT, 5, "0.50000"}},
         nullptr,
         "归一化设点命令确认成功!",
         nullptr},
        {"select cancelled",
         {},
         [](IOrvoMaster& m) {
             m.SelectControl(0x6003, 1);
             m.CancelControl();
         },
         2,
         {"Select 7", "Cancel 9"},
         {},
         nullptr,
         "遥控预置确认成功!",
         nullptr},
        {"busy while a select awaits its answer",
         [](Policy& p) { p.selectReply = sim::SimReply::Silent; },
         [](IOrvoMaster& m) {
             m.SelectControl(0x6003, 1);
             m.SelectControl(0x6004, 1);
             m.ExecuteControl();
         },
         2,
         {"NotSent Select: 遥控状态忙,请稍后重试", "NotSent Execute: 请先预置成功后再执行"},
         {},
         "遥控状态忙,请稍后重试",
         nullptr,
         Idle},
    };
    return cases;
}

bool TableKind(const CommandEvent& e) {
    switch (e.command) {
        case CommandKind::Interrogation:
        case CommandKind::CounterInterrogation:
        case CommandKind::ClockSync:
            return false;
        default:
            return true;
    }
}

class ApplicationLayerCases : public ::testing::TestWithParam<Protocol> {
protected:
    void SetUp() override {
        CConfigMgr::Instance().ParseFlag = true;  // real-time parsing: confirmations are shown
        const std::vector<sim::SimObject> points = sim::DefaultPointSet(2);
        Json::Value root;
        if (GetParam() == Protocol::Iec104) {
            sim::Iec104OutstationConfig c;
            c.points = points;
            c.setpointReply = sim::SimReply::ConfirmAndTerminate;
            defaults_ = c;
            station104_ = std::make_unique<sim::CIec104Outstation>(c);
            ASSERT_TRUE(station104_->Start());
            Json::Value& p = root["iec104_master"];
            p["remote_addr"] = "127.0.0.1";
            p["remote_port"] = station104_->Port();
            p["t0"] = 1;
        } else {
            sim::Iec101SimOptions o;
            o.balanced = GetParam() == Protocol::Iec101Balanced;
            o.ptyLink = (temp_.Root() / "link").string();
            o.points = points;
            defaults_ = o;
            station101_ = std::make_unique<sim::CIec101Outstation>(o);
            std::string error;
            ASSERT_TRUE(station101_->Open(error)) << error;
            ASSERT_TRUE(station101_->Start());
            root[DataKey(GetParam())]["device"] = o.ptyLink;
        }
        const auto sink = CRunSink::To({output_, messages_, data_, nullptr, commands_, nullptr});
        created_ = GetParam() == Protocol::Iec104           ? CreateIec104Master(root, sink)
                   : GetParam() == Protocol::Iec101Balanced ? CreatePh101SlotMaster(root, sink)
                                                            : CreateIec101SlotMaster(root, sink);
        ASSERT_TRUE(created_.thread);
        ASSERT_TRUE(created_.thread->CreateThread());
        ASSERT_TRUE(LinkUp());
    }
    void TearDown() override {
        if (created_.thread) CThread::StopThread(created_.thread);
        if (station104_) station104_->Stop();
        if (station101_) station101_->Stop();
        CConfigMgr::Instance().ParseFlag = false;
    }

    bool LinkUp() {
        // Up, and the link's own interrogation answered, so that the cases
        // see only their own commands.
        return test::WaitUntil(
            [&] {
                Take();
                return master().Link().up && interrogated_;
            },
            std::chrono::milliseconds(30000));
    }
    IOrvoMaster& master() { return *created_.master; }

    void Replies(const PolicyChange& change) {
        Policy p = defaults_;
        if (change) change(p);
        if (station104_) {
            station104_->Update(
                [p](sim::Iec104OutstationConfig& c) { static_cast<Policy&>(c) = p; });
        } else {
            station101_->Update([p](sim::Iec101SimOptions& o) { static_cast<Policy&>(o) = p; });
        }
    }

    // Everything posted so far, sorted into what the cases check.
    void Take() {
        for (WindowMessage& m : commands_->TakeBatch()) {
            const auto* e = std::get_if<CommandEvent>(&m.payload);
            if (e == nullptr) continue;
            if (e->command == CommandKind::Interrogation &&
                e->direction == CommandDirection::Received && e->cause == COT_ACT_TERM) {
                interrogated_ = true;
            }
            if (TableKind(*e)) events_.push_back(*e);
        }
        for (const PointUpdate& p : data_->TakePoints()) {
            if (p.kind == POINT_CONTROL || p.kind == POINT_SETPOINT) rows_.push_back(p);
        }
        for (test::PostedLine& l : output_->TakeLines()) out_.push_back(std::move(l));
        for (test::PostedLine& l : messages_->TakeLines()) msg_.push_back(std::move(l));
    }
    std::vector<std::string> Outcomes() const {
        std::vector<WindowMessage> batch;
        for (const CommandEvent& e : events_) batch.push_back({WM_COMMAND_EVENT, 0, 0, e});
        return test::OutcomesOf(batch);
    }
    void Clear() {
        events_.clear();
        rows_.clear();
        out_.clear();
        msg_.clear();
    }
    bool HasLineStarting(const std::vector<test::PostedLine>& lines, const std::string& start,
                         int32_t colour) const {
        for (const test::PostedLine& l : lines) {
            if (l.text.rfind(start, 0) == 0 && l.colour == colour) return true;
        }
        return false;
    }

    test::TempConfig temp_;
    Policy defaults_;
    std::unique_ptr<sim::CIec104Outstation> station104_;
    std::unique_ptr<sim::CIec101Outstation> station101_;
    std::shared_ptr<test::RecordingWindow> output_ = std::make_shared<test::RecordingWindow>();
    std::shared_ptr<test::RecordingWindow> messages_ = std::make_shared<test::RecordingWindow>();
    std::shared_ptr<test::RecordingWindow> data_ = std::make_shared<test::RecordingWindow>();
    std::shared_ptr<test::RecordingWindow> commands_ = std::make_shared<test::RecordingWindow>();
    CreatedMaster created_;
    bool interrogated_ = false;
    std::vector<CommandEvent> events_;
    std::vector<PointUpdate> rows_;
    std::vector<test::PostedLine> out_, msg_;
};

// Every case in turn on one link; each leaves the master idle.
TEST_P(ApplicationLayerCases, EveryCaseGivesTheSameEventsAndRows) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        Replies(c.replies);
        if (c.command) c.command(master());
        const bool settled = test::WaitUntil([&] {
            Take();
            return Outcomes().size() >= c.events;
        });
        EXPECT_TRUE(settled) << ::testing::PrintToString(Outcomes());
        EXPECT_EQ(Outcomes(), c.outcomes);
        EXPECT_TRUE(test::PointsAre(rows_, c.rows));
        if (c.refusal) {
            EXPECT_TRUE(HasLineStarting(out_, c.refusal, COLOR_RED)) << c.refusal;
        }
        // A confirmation is a message-view line on every protocol, never an output line.
        if (c.parse) {
            EXPECT_TRUE(test::HasLine(msg_, c.parse, COLOR_BLACK)) << c.parse;
            EXPECT_FALSE(test::HasLine(out_, c.parse)) << c.parse;
        }
        if (c.after) c.after(master());
        Clear();
    }
}

// A select is the link's: after the link is lost and up again, closing the
// dialog sends no deselect of it on the new link.
TEST_P(ApplicationLayerCases, ASelectIsForgottenOnReconnect) {
    master().SelectControl(0x6003, 1);
    ASSERT_TRUE(test::WaitUntil([&] {
        Take();
        return master().ControlStateNow() == CONTROL_SELECT_CONFIRMED;
    }));
    Clear();
    interrogated_ = false;
    if (station104_) {
        // The device stops data transfer: the master connects anew t0 later.
        station104_->SendRaw({0x68, 0x04, 0x23, 0x00, 0x00, 0x00});  // STOPDT con
        ASSERT_TRUE(test::WaitUntil([&] { return !master().Link().up; }));
    } else {
        // A silent station: the master gives the link up and starts it again.
        station101_->Stop();
        ASSERT_TRUE(
            test::WaitUntil([&] { return !master().Link().up; }, std::chrono::milliseconds(30000)));
        ASSERT_TRUE(station101_->Start());
    }
    ASSERT_TRUE(LinkUp());
    bool dropped = false;
    for (const CommandEvent& e : events_) {
        dropped = dropped || e.direction == CommandDirection::Dropped;
    }
    EXPECT_TRUE(dropped);
    EXPECT_EQ(master().ControlStateNow(), CONTROL_IDLE);

    master().EndControlWait(IOrvoMaster::ControlWaitEnd::Closed);
    master().Setpoint(0x6205, 1.0f);  // the marker: everything before it has gone out
    ASSERT_TRUE(test::WaitUntil([&] {
        Take();
        return Outcomes().size() >= 2;
    }));
    for (const CommandEvent& e : events_) {
        EXPECT_FALSE(e.command == CommandKind::Cancel && e.direction == CommandDirection::Sent);
    }
    EXPECT_EQ(Outcomes(), (std::vector<std::string>{"Setpoint 7", "Setpoint 10"}));
}

INSTANTIATE_TEST_SUITE_P(Masters, ApplicationLayerCases,
                         ::testing::Values(Protocol::Iec104, Protocol::Iec101Balanced,
                                           Protocol::Iec101Unbalanced),
                         [](const auto& info) { return std::string(OptionName(info.param)); });

}  // namespace
}  // namespace orvo
