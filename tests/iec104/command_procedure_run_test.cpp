// The command procedure over the 104 master and the loopback outstation:
// the events the master reports for what it sent, refused and received, and
// the outcomes the procedure makes of them, including a link that is down.

#include <memory>
#include <vector>

#include "iec60870/asdu_types.h"
#include "master_fixture.h"
#include "session/command_procedure.h"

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
    EXPECT_EQ(master_->ControlState, CONTROL_IDLE);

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
    EXPECT_EQ(master_->ControlState, CONTROL_IDLE);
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

}  // namespace
}  // namespace orvo::test
