// The command procedure over the 104 master and the loopback outstation:
// the events the master reports for what it sent, refused and received, and
// the outcomes the procedure makes of them, including a link that is down.

#include <cctype>
#include <memory>
#include <vector>

#include "iec60870/asdu_types.h"
#include "master_fixture.h"
#include "session/command_procedure.h"
#include "support/answer_cases.h"

namespace orvo::test {
namespace {

using namespace iec60870;
using Outcome = CCommandProcedure::Outcome;

class ProcedureRunTest : public MasterFixture {
protected:
    void Follow() {
        follower_ = std::make_unique<CWndInfo>(VIEW_COMMANDS, events_.get());
        procedure_ = std::make_unique<CCommandProcedure>(*master_);
    }
    // Runs the master until the procedure settles something; what settled
    // first (one batch may settle several).
    std::optional<CCommandProcedure::Result> Await() {
        PumpUntil([&] {
            for (WindowMessage& m : events_->TakeBatch()) {
                const auto* e = std::get_if<CommandEvent>(&m.payload);
                if (e == nullptr) continue;
                seen_.push_back(*e);
                if (auto r = procedure_->OnEvent(*e)) results_.push_back(*r);
            }
            if (auto r = procedure_->Settle()) results_.push_back(*r);
            return !results_.empty();
        });
        if (results_.empty()) return std::nullopt;
        CCommandProcedure::Result first = results_.front();
        results_.erase(results_.begin());
        return first;
    }

    std::shared_ptr<Mailbox> events_ = std::make_shared<Mailbox>();
    std::unique_ptr<CWndInfo> follower_;
    std::unique_ptr<CCommandProcedure> procedure_;
    std::vector<CommandEvent> seen_;
    std::vector<CCommandProcedure::Result> results_;
};

TEST_F(ProcedureRunTest, SelectExecuteAndCancelThroughTheMaster) {
    StartSim();
    StartMaster();
    BringUp();
    Follow();

    procedure_->Select(24577 + 5, 1);
    auto r = Await();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->outcome, Outcome::SelectConfirmed);
    // The select as sent and as confirmed, in numbers.
    std::vector<const CommandEvent*> selects;
    for (const CommandEvent& e : seen_) {
        if (e.command == CommandKind::Select) selects.push_back(&e);
    }
    ASSERT_EQ(selects.size(), 2u);
    EXPECT_EQ(selects[0]->direction, CommandDirection::Sent);
    EXPECT_EQ(selects[0]->cause, COT_ACTIVATION);
    EXPECT_EQ(selects[1]->direction, CommandDirection::Received);
    EXPECT_EQ(selects[1]->cause, COT_ACT_CON);
    for (const CommandEvent* e : selects) {
        EXPECT_EQ(e->typeId, C_SC_NA_1);
        EXPECT_EQ(e->commonAddress, 1);
        EXPECT_EQ(e->objectAddress, 24582u);
        EXPECT_EQ(e->value, 1);
        EXPECT_FALSE(e->negative);
    }

    ASSERT_TRUE(procedure_->Execute());
    r = Await();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->outcome, Outcome::Executed);
    r = Await();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->outcome, Outcome::Terminated);
    EXPECT_EQ(master_->ControlStateNow(), CONTROL_IDLE);

    // A select exists from its sending: cancelled before its confirmation,
    // it is deselected at the device, and the deselect confirmed.
    procedure_->Select(24577 + 6, 0);
    ASSERT_TRUE(procedure_->Cancel());
    seen_.clear();
    do {
        r = Await();
        ASSERT_TRUE(r);
    } while (r->command != CommandKind::Cancel);
    EXPECT_EQ(r->outcome, Outcome::CancelConfirmed);
    EXPECT_FALSE(procedure_->SelectExists());
    EXPECT_EQ(master_->ControlStateNow(), CONTROL_IDLE);
    ASSERT_FALSE(SentIFrames(45).empty());
    EXPECT_EQ(SentIFrames(45).back()[8], COT_DEACTIVATION);
}

// Every command while the link is down is refused with the 101 masters'
// red line, as an event the procedure ends at once.
TEST_F(ProcedureRunTest, CommandsWhileTheLinkIsDownAreRefusedAloud) {
    sim::Iec104OutstationConfig c;
    c.confirmStartDt = false;
    StartSim(c);
    StartMaster();
    ASSERT_TRUE(PumpUntil([&] { return master_->GetLinkState() == LINK_STARTING; }));
    Follow();
    struct Case {
        std::function<void()> command;
        CommandKind kind;
        const char* line;
    };
    const Case cases[] = {
        {[&] { procedure_->Select(24577, 1); }, CommandKind::Select,
         "链路尚未建立，遥控指令未下发"},
        {[&] { procedure_->Setpoint(25089, 1.0f); }, CommandKind::Setpoint,
         "链路尚未建立，遥调指令未下发"},
        {[&] {
             procedure_->Start(CommandKind::Interrogation,
                               [&] { master_->GeneralInterrogation(); });
         },
         CommandKind::Interrogation, "链路尚未建立，总召指令未下发"},
        {[&] { procedure_->Start(CommandKind::ClockSync, [&] { master_->ClockSync(); }); },
         CommandKind::ClockSync, "链路尚未建立，对时指令未下发"},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.line);
        tc.command();
        auto r = Await();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->command, tc.kind);
        EXPECT_EQ(r->outcome, Outcome::NotSent);
        EXPECT_EQ(r->reason, tc.line);
        EXPECT_TRUE(HasLine(tc.line, COLOR_RED));
        EXPECT_EQ(procedure_->Awaiting(), CommandKind::None);
    }
    EXPECT_EQ(master_->GetSendSeq(), 0);
}

// A select ends with its connection: the procedure is told why, and nothing
// of the old select goes out on the next connection.
TEST_F(ProcedureRunTest, ASelectEndsWithItsConnection) {
    StartSim();
    StartMaster();
    BringUp();
    Follow();
    procedure_->Select(24577, 1);
    auto r = Await();
    ASSERT_TRUE(r);
    ASSERT_EQ(r->outcome, Outcome::SelectConfirmed);

    sim_->CloseConnection();
    r = Await();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->command, CommandKind::Select);
    EXPECT_EQ(r->outcome, Outcome::ConnectionLost);
    EXPECT_EQ(r->reason, "连接已断开，遥控预置已失效，请重新预置");
    EXPECT_TRUE(HasLine(r->reason, COLOR_RED));
    EXPECT_FALSE(procedure_->SelectExists());

    clock_.Advance(master_->Params().t0 * 1000 + 1);
    BringUp();
    sim_->ClearReceived();
    EXPECT_FALSE(procedure_->Cancel());
    EXPECT_FALSE(procedure_->Execute());
    master_->ExecuteControl();
    master_->CancelControl();
    Turn(5);
    EXPECT_TRUE(SentIFrames(45).empty());
}

// A read asks with cause 5 and ends with the object it asked for, or with
// the device's refusal.
TEST_F(ProcedureRunTest, AReadEndsWithItsDataOrItsRefusal) {
    sim::Iec104OutstationConfig c;
    c.points = {{iec60870::M_ME_NC_1, 0x4001, 12.5}};
    StartSim(c);
    StartMaster();
    BringUp();
    Follow();
    procedure_->Command({C_RD_NA_1, 0x4001, 0, 0}, CommandMode::Direct);
    auto r = Await();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->command, CommandKind::Read);
    EXPECT_EQ(r->outcome, Outcome::Confirmed);
    EXPECT_EQ(r->value, "12.500");
    ASSERT_EQ(SentIFrames(C_RD_NA_1).size(), 1u);
    EXPECT_EQ(SentIFrames(C_RD_NA_1)[0][8], COT_REQUEST);
    EXPECT_TRUE(HasLine("收到读命令应答：信息体地址=16385，值=12.500", COLOR_GREEN));

    procedure_->Command({C_RD_NA_1, 0x4999, 0, 0}, CommandMode::Direct);
    r = Await();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->command, CommandKind::Read);
    EXPECT_EQ(r->outcome, Outcome::Refused);
}

// Each answer as the master takes it and as the procedure that follows the
// master's events (driven as the dialogs drive it) takes it: both the same.
class AnswerTest : public ProcedureRunTest, public ::testing::WithParamInterface<AnswerCase> {
protected:
    // The events so far, each given to the procedure; the first result.
    std::optional<CCommandProcedure::Result> Drain() {
        std::optional<CCommandProcedure::Result> first;
        for (WindowMessage& m : events_->TakeBatch()) {
            const auto* e = std::get_if<CommandEvent>(&m.payload);
            if (e == nullptr) continue;
            seen_.push_back(*e);
            if (auto r = procedure_->OnEvent(*e); r && !first) first = r;
        }
        if (auto r = procedure_->Settle(); r && !first) first = r;
        return first;
    }
    // The device sends the case's answer; the events until the master has
    // taken it, given to the procedure.
    std::optional<CCommandProcedure::Result> Answer(const AnswerCase& c) {
        const size_t before = seen_.size();
        sim_->SendAsdu(
            Bytes({c.ti, 0x01, c.causeByte, 0x00, c.commonAddress & 0xFF, c.commonAddress >> 8,
                   c.address & 0xFF, (c.address >> 8) & 0xFF, c.address >> 16, c.sco}));
        std::optional<CCommandProcedure::Result> result;
        EXPECT_TRUE(PumpUntil([&] {
            if (auto r = Drain(); r && !result) result = r;
            for (size_t i = before; i < seen_.size(); ++i) {
                if (seen_[i].direction != CommandDirection::Sent) return true;
            }
            return false;
        }));
        return result;
    }
    bool ControlPointPosted() const {
        for (const PointUpdate& u : updates_) {
            if (u.kind == POINT_CONTROL) return true;
        }
        return false;
    }
};

TEST_P(AnswerTest, AnAnswerConfirmsOnlyItsOwnCommand) {
    const AnswerCase& c = GetParam();
    sim::Iec104OutstationConfig config;
    config.sendEndOfInit = false;  // no interrogation of its own meanwhile
    config.selectReply = sim::SimReply::Silent;
    config.executeReply = sim::SimReply::Silent;
    StartSim(config);
    StartMaster();
    BringUp();
    Follow();
    procedure_->Select(kAnswerAddress, 1);
    ASSERT_TRUE(PumpUntil([&] { return SentIFrames(45).size() == 1; }));
    if (c.execute) {
        auto r = Answer({"", false, 45, 0x07, 1, kAnswerAddress, 0x81, std::nullopt, nullptr});
        ASSERT_TRUE(r);
        ASSERT_EQ(r->outcome, Outcome::SelectConfirmed);
        ASSERT_TRUE(procedure_->Execute());
        ASSERT_TRUE(PumpUntil([&] { return SentIFrames(45).size() == 2; }));
    }
    Drain();
    const int32_t before = master_->ControlStateNow();
    const auto r = Answer(c);
    if (c.outcome) {
        ASSERT_TRUE(r);
        EXPECT_EQ(r->outcome, *c.outcome);
        const bool selected = *c.outcome == Outcome::SelectConfirmed;
        EXPECT_EQ(master_->ControlStateNow(), selected ? CONTROL_SELECT_CONFIRMED : CONTROL_IDLE);
        EXPECT_EQ(ControlPointPosted(), *c.outcome == Outcome::Executed);
        EXPECT_EQ(CountContaining("不符的应答"), 0);
        return;
    }
    // A stray: said in red, and nothing changes for the command it is not.
    EXPECT_FALSE(r) << static_cast<int>(r->outcome);
    EXPECT_TRUE(HasLine(StrayLine(c), COLOR_RED));
    ASSERT_FALSE(seen_.empty());
    EXPECT_EQ(seen_.back().direction, CommandDirection::Stray);
    EXPECT_EQ(master_->ControlStateNow(), before);
    EXPECT_EQ(procedure_->Awaiting(), c.execute ? CommandKind::Execute : CommandKind::Select);
    EXPECT_FALSE(ControlPointPosted());
    // Nothing more goes out for the command.
    EXPECT_FALSE(procedure_->Execute());
    master_->ExecuteControl();
    Turn(3);
    EXPECT_EQ(SentIFrames(45).size(), c.execute ? 2u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Answers, AnswerTest, ::testing::ValuesIn(AnswerCases()),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& ch : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return name;
                         });

}  // namespace
}  // namespace orvo::test
