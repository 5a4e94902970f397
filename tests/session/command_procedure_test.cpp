// The command procedure over a master that records what it is asked: what
// is awaited after each command, which events settle it, which are stale,
// and the time-outs, driven by Advance instead of real time.

#include "session/command_procedure.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "iec60870/asdu_types.h"
#include "iec60870/command_events.h"

namespace orvo {
namespace {

using namespace iec60870;
using Outcome = CCommandProcedure::Outcome;

// Each request is noted as one short text in call order and nothing answers by itself, so a test
// plays the device by handing events to OnEvent. Comparing the whole list shows what was asked, in
// which order, and that nothing more was.
class CallMaster : public IOrvoMaster {
public:
    void GeneralInterrogation() override { calls.push_back("interrogation"); }
    void ClockSync() override { calls.push_back("clock"); }
    void SelectControl(int32_t address, int32_t value) override {
        calls.push_back("select " + std::to_string(address) + " " + std::to_string(value));
    }
    void ExecuteControl() override { calls.push_back("execute"); }
    void CancelControl() override { calls.push_back("cancel"); }
    void EndControlWait(ControlWaitEnd how) override {
        calls.push_back(how == ControlWaitEnd::Closed ? "end: closed" : "end: timed out");
    }
    // The value is cut to a whole number, so 3.0f is noted as "setpoint 25089 3"; a test that has
    // to see a fraction needs another text here.
    void Setpoint(int32_t address, float value) override {
        calls.push_back("setpoint " + std::to_string(address) + " " +
                        std::to_string(static_cast<int>(value)));
    }
    std::vector<std::string> calls;
};

CommandEvent Event(CommandKind command, CommandDirection direction, uint8_t cause = 0,
                   bool negative = false) {
    CommandEvent e;
    e.command = command;
    e.direction = direction;
    e.typeId = TypeOf(command);
    e.cause = cause;
    e.negative = negative;
    return e;
}
CommandEvent Answer(CommandKind command, uint8_t cause, bool negative = false) {
    return Event(command, CommandDirection::Received, cause, negative);
}
// Causes as IEC 60870-5 numbers them: 8 is deactivation, which a cancel carries, and 6 is
// activation for the other commands.
CommandEvent Sent(CommandKind command) {
    return Event(command, CommandDirection::Sent, command == CommandKind::Cancel ? 8 : 6);
}

// What an event settled, as (command, outcome); none when it settled nothing.
std::string Of(const std::optional<CCommandProcedure::Result>& r) {
    if (!r) return "none";
    // Indexed by the number of the outcome, so the texts must stand in the order in which Outcome
    // declares its values; a new value needs its text at the same place.
    static const char* const kOutcomes[] = {"select confirmed", "executed",  "terminated",
                                            "cancel confirmed", "confirmed", "refused",
                                            "not sent",         "timed out", "connection lost"};
    return std::to_string(static_cast<int>(r->command)) + " " +
           kOutcomes[static_cast<int>(r->outcome)];
}
std::string Of(CommandKind command, const char* outcome) {
    return std::to_string(static_cast<int>(command)) + " " + outcome;
}

TEST(CommandProcedure, SelectBeforeOperate) {
    CallMaster master;
    CCommandProcedure p(master);
    EXPECT_FALSE(p.Execute());  // nothing selected: nothing sent
    EXPECT_TRUE(master.calls.empty());

    p.Select(24582, 1);
    EXPECT_EQ(p.Awaiting(), CommandKind::Select);
    EXPECT_TRUE(p.SelectExists());
    // Sent is not enough: until the confirmation arrives Execute returns false and asks nothing of
    // the master, which the list further down proves.
    EXPECT_FALSE(p.Execute());
    EXPECT_EQ(Of(p.OnEvent(Sent(CommandKind::Select))), "none");
    EXPECT_EQ(Of(p.OnEvent(Answer(CommandKind::Select, COT_ACT_CON))),
              Of(CommandKind::Select, "select confirmed"));
    EXPECT_EQ(p.Awaiting(), CommandKind::None);
    EXPECT_TRUE(p.SelectConfirmed());

    EXPECT_TRUE(p.Execute());
    // Execute uses the select up as soon as it returns true, before any answer, so a second one
    // needs a new select.
    EXPECT_FALSE(p.SelectExists());
    EXPECT_EQ(Of(p.OnEvent(Answer(CommandKind::Execute, COT_ACT_CON))),
              Of(CommandKind::Execute, "executed"));
    // The confirmation has already settled the execute, yet its termination is still reported, as
    // a second result.
    EXPECT_EQ(Of(p.OnEvent(Answer(CommandKind::Execute, COT_ACT_TERM))),
              Of(CommandKind::Execute, "terminated"));
    EXPECT_EQ(master.calls, (std::vector<std::string>{"select 24582 1", "execute"}));

    // A termination that comes after the next select went out ends nothing of it.
    p.Select(24583, 0);
    EXPECT_EQ(Of(p.OnEvent(Answer(CommandKind::Execute, COT_ACT_TERM))), "none");
    EXPECT_EQ(p.Awaiting(), CommandKind::Select);
}

// Each refusal is played against a fresh procedure, so a select left by one row cannot help the
// next. An answer refuses either by its negative flag, as with COT_ACT_CON, or by its cause alone,
// as with the unknown object address.
TEST(CommandProcedure, RefusalsEndTheCommandAtOnce) {
    struct Case {
        const char* name;
        CommandEvent refusal;
        bool confirmFirst;  // the select confirmed, the execute refused
    };
    const Case cases[] = {
        {"negative select confirmation", Answer(CommandKind::Select, COT_ACT_CON, true), false},
        {"unknown object address", Answer(CommandKind::Select, COT_UNKNOWN_OBJECT_ADDRESS), false},
        {"negative execute confirmation", Answer(CommandKind::Execute, COT_ACT_CON, true), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CallMaster master;
        CCommandProcedure p(master);
        p.Select(1, 0);
        if (c.confirmFirst) {
            p.OnEvent(Answer(CommandKind::Select, COT_ACT_CON));
            ASSERT_TRUE(p.Execute());
        }
        EXPECT_EQ(Of(p.OnEvent(c.refusal)), Of(c.refusal.command, "refused"));
        EXPECT_EQ(p.Awaiting(), CommandKind::None);
        EXPECT_FALSE(p.SelectExists());
        EXPECT_EQ(Of(p.Advance(60000)), "none");  // no late time-out
    }
}

// What the master refused itself: the reason at once; a second select
// refused as busy leaves the first one awaited.
TEST(CommandProcedure, RefusedBeforeSending) {
    CallMaster master;
    CCommandProcedure p(master);
    CommandEvent busy = Event(CommandKind::Select, CommandDirection::NotSent);
    busy.reason = "遥控状态忙,请稍后重试";

    p.Select(1, 0);
    p.Advance(3000);
    p.Select(2, 0);
    auto r = p.OnEvent(busy);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->outcome, Outcome::NotSent);
    EXPECT_EQ(r->reason, busy.reason);
    EXPECT_EQ(p.Awaiting(), CommandKind::Select);  // the first select, from the restart
    // No time-out was set, so the default of 10000 ms applies, counted from the second select:
    // 9999 more pass in silence and the next one ends the wait, 13000 ms after the first select.
    EXPECT_EQ(Of(p.Advance(9999)), "none");
    EXPECT_EQ(Of(p.Advance(1)), Of(CommandKind::Select, "timed out"));

    // An execute refused before sending gives the confirmed select back.
    p.Select(1, 0);
    p.OnEvent(Answer(CommandKind::Select, COT_ACT_CON));
    ASSERT_TRUE(p.Execute());
    EXPECT_EQ(Of(p.OnEvent(Event(CommandKind::Execute, CommandDirection::NotSent))),
              Of(CommandKind::Execute, "not sent"));
    // Nothing reached the device, so the confirmed select still stands: the procedure is back
    // where it was before Execute, and Execute may be tried again without a new select.
    EXPECT_EQ(p.Awaiting(), CommandKind::None);
    EXPECT_TRUE(p.SelectConfirmed());
}

// Only a select or an execute makes the procedure tell the master that the wait is over; a
// setpoint that runs out of time is reported just as well but adds no call.
TEST(CommandProcedure, TimeOutsFreeTheMasterOnlyForRemoteControl) {
    struct Case {
        const char* name;
        std::function<void(CCommandProcedure&)> start;
        CommandKind command;
        std::vector<std::string> calls;  // after the command's own
    };
    const Case cases[] = {
        {"select",
         [](CCommandProcedure& p) { p.Select(1, 1); },
         CommandKind::Select,
         {"end: timed out"}},
        {"execute",
         [](CCommandProcedure& p) {
             p.Select(1, 1);
             p.OnEvent(Answer(CommandKind::Select, COT_ACT_CON));
             p.Execute();
         },
         CommandKind::Execute,
         {"end: timed out"}},
        {"setpoint", [](CCommandProcedure& p) { p.Setpoint(7, 2.0f); }, CommandKind::Setpoint, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CallMaster master;
        CCommandProcedure p(master);
        p.SetTimeout(3000);
        c.start(p);
        // The mark that separates the command's own requests from what the time-out adds: one
        // request for the select and the setpoint, two for the execute.
        const size_t before = master.calls.size();
        EXPECT_EQ(Of(p.Advance(2999)), "none");
        EXPECT_EQ(p.ElapsedMs(), 2999u);
        EXPECT_EQ(master.Stats().Snapshot()[STAT_COMMANDS_TIMED_OUT], 0u);
        // The limit itself counts as expired: 2999 + 1 = 3000.
        EXPECT_EQ(Of(p.Advance(1)), Of(c.command, "timed out"));
        EXPECT_EQ(std::vector<std::string>(master.calls.begin() + before, master.calls.end()),
                  c.calls);
        EXPECT_FALSE(p.SelectExists());
        EXPECT_EQ(Of(p.Advance(5000)), "none");
        // The link statistics count the time-out the procedure reported, once.
        EXPECT_EQ(master.Stats().Snapshot()[STAT_COMMANDS_TIMED_OUT], 1u);
    }
}

// One procedure and one master serve all the steps, so each part must leave no select behind, and
// the list at the end holds the calls of the whole test.
TEST(CommandProcedure, CancelActsOnlyOnASelectThatExists) {
    CallMaster master;
    CCommandProcedure p(master);
    EXPECT_FALSE(p.Cancel());  // the master is told all the same
    EXPECT_EQ(p.Awaiting(), CommandKind::None);
    EXPECT_EQ(Of(p.Settle()), "none");

    // A select sent, not yet confirmed, exists: its deselect is awaited.
    for (bool confirmed : {false, true}) {
        SCOPED_TRACE(confirmed ? "confirmed" : "sent");
        p.Select(1, 0);
        if (confirmed) p.OnEvent(Answer(CommandKind::Select, COT_ACT_CON));
        EXPECT_TRUE(p.Cancel());
        EXPECT_EQ(p.Awaiting(), CommandKind::Cancel);
        // This event tells the procedure that a deactivation frame really went out. Settle then
        // leaves the cancel awaited; without the event, as at the end of this test, Settle takes
        // the cancel as done.
        p.OnEvent(Sent(CommandKind::Cancel));
        EXPECT_EQ(Of(p.Settle()), "none");
        EXPECT_EQ(Of(p.OnEvent(Answer(CommandKind::Cancel, COT_DEACT_CON))),
                  Of(CommandKind::Cancel, "cancel confirmed"));
        EXPECT_FALSE(p.SelectExists());
    }

    // A select that timed out no longer exists.
    p.Select(1, 0);
    p.Advance(CCommandProcedure::kDefaultTimeoutMs);
    EXPECT_FALSE(p.Cancel());

    // The master deselected nothing (the link went down): nothing to await.
    p.Select(1, 0);
    EXPECT_TRUE(p.Cancel());
    EXPECT_EQ(Of(p.Settle()), Of(CommandKind::Cancel, "cancel confirmed"));
    // Five cancels against four selects: the master is asked even where Cancel returned false, at
    // the start and after the time-out.
    EXPECT_EQ(master.calls, (std::vector<std::string>{
                                "cancel", "select 1 0", "cancel", "select 1 0", "cancel",
                                "select 1 0", "end: timed out", "cancel", "select 1 0", "cancel"}));
}

// The answer to a cancel whose wait has ended does not end a select made since.
TEST(CommandProcedure, LateAnswersOfAnEarlierCancelAreStale) {
    for (bool negative : {false, true}) {
        SCOPED_TRACE(negative ? "refused deactivation" : "confirmed deactivation");
        CallMaster master;
        CCommandProcedure p(master);
        p.Select(1, 0);
        p.Close();
        p.Select(2, 1);
        // The procedure now awaits a select, so an answer to a cancel matches nothing. The
        // negative form matters most: read as a refusal it would end the second select, which has
        // not been answered yet.
        EXPECT_EQ(Of(p.OnEvent(Answer(CommandKind::Cancel, COT_DEACT_CON, negative))), "none");
        EXPECT_EQ(p.Awaiting(), CommandKind::Select);
        EXPECT_EQ(Of(p.OnEvent(Answer(CommandKind::Select, COT_ACT_CON))),
                  Of(CommandKind::Select, "select confirmed"));
        EXPECT_EQ(master.calls,
                  (std::vector<std::string>{"select 1 0", "end: closed", "select 2 1"}));
    }
}

TEST(CommandProcedure, SystemCommandsCountOnlyTheAnswerToTheirOwnFrame) {
    const std::pair<CommandKind, void (IOrvoMaster::*)()> commands[] = {
        {CommandKind::Interrogation, &IOrvoMaster::GeneralInterrogation},
        {CommandKind::ClockSync, &IOrvoMaster::ClockSync},
    };
    for (const auto& [command, call] : commands) {
        SCOPED_TRACE(static_cast<int>(command));
        CallMaster master;
        CCommandProcedure p(master);
        // Start runs the callable at once, as the count below shows. The copy call = call is
        // needed because C++17 does not let a lambda capture a structured binding directly.
        p.Start(command, [&, call = call] { (master.*call)(); });
        EXPECT_EQ(master.calls.size(), 1u);
        // The confirmation of an earlier automatic one, before this frame.
        EXPECT_EQ(Of(p.OnEvent(Answer(command, COT_ACT_CON))), "none");
        p.OnEvent(Sent(command));
        EXPECT_EQ(Of(p.OnEvent(Answer(command, COT_ACT_TERM))), "none");
        EXPECT_EQ(Of(p.OnEvent(Answer(command, COT_ACT_CON))), Of(command, "confirmed"));

        // Without a callable Start asks nothing of the master but still opens the wait, which
        // again counts answers only from the Sent event on.
        p.Start(command, nullptr);
        p.OnEvent(Sent(command));
        EXPECT_EQ(Of(p.OnEvent(Answer(command, COT_ACT_CON, true))), Of(command, "refused"));
    }
}

// Unlike the system commands, a setpoint takes its answer with no Sent event before it. A refusal
// ends the wait, so the next setpoint can start at once.
TEST(CommandProcedure, SetpointAnswers) {
    CallMaster master;
    CCommandProcedure p(master);
    p.Setpoint(25089, 3.0f);
    EXPECT_EQ(Of(p.OnEvent(Answer(CommandKind::Setpoint, COT_ACT_CON, true))),
              Of(CommandKind::Setpoint, "refused"));
    p.Setpoint(25089, 3.0f);
    EXPECT_EQ(Of(p.OnEvent(Answer(CommandKind::Setpoint, COT_ACT_CON))),
              Of(CommandKind::Setpoint, "confirmed"));
    EXPECT_EQ(master.calls, (std::vector<std::string>{"setpoint 25089 3", "setpoint 25089 3"}));
}

}  // namespace
}  // namespace orvo
