#pragma once
// The operator's command procedure, shared by the command dialogs, the
// headless run and the tests: it drives the master's command operations,
// follows the command events the master reports (sent, refused before
// sending, answered) and owns what is awaited, the time-out and the outcome
// of each command.
//
// It keeps no clock of its own: the front end tells it how much time passed
// (a dialog's one-second timer, the headless run's loop, a test), so tests
// reach any time-out without waiting. The master's control state stays the
// master's: the procedure only calls the master's operations, and the master
// changes its state under its own lock.
//
// One select-before-operate rule for every master: a select exists from its
// sending until it is executed, refused, terminated, deselected or timed out.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "iec60870/records.h"
#include "runtime/orvo_master.h"

namespace orvo {

class CCommandProcedure {
public:
    static constexpr uint32_t kDefaultTimeoutMs = 10000;

    enum class Outcome {
        SelectConfirmed,
        Executed,         // the execute confirmed
        Terminated,       // the activation terminated: the command is complete
        CancelConfirmed,  // the deselect confirmed, or a cancel with nothing to deselect
        Confirmed,        // a setpoint, interrogation, counter interrogation or clock sync
        Refused,          // the outstation refused
        NotSent,          // the master refused it itself; `reason` says why
        TimedOut,
        // The connection ended before the answer: a select no longer exists;
        // `reason` is the master's red line.
        ConnectionLost,
    };
    struct Result {
        CommandKind command = CommandKind::None;
        Outcome outcome = Outcome::Confirmed;
        std::string reason;  // NotSent, ConnectionLost: the master's red line
        std::string value;   // a read Confirmed: the value read, as the tables show it
    };

    explicit CCommandProcedure(IOrvoMaster& master) : master_(master) {}

    // The time each command waits for its answer from now on.
    void SetTimeout(uint32_t ms) { timeoutMs_ = ms; }

    // The commands. Each starts a wait; a select or execute while another is
    // under way restarts the wait (the master refuses it, and the earlier one
    // is awaited again).
    void Select(int32_t address, int32_t value);
    // False, with nothing sent, unless a select is confirmed.
    bool Execute();
    // Cancels the select that exists (the master deselects it at the device
    // and the confirmation is awaited). False when none exists: the master
    // is still told, which ends any wait of its own, and nothing is awaited.
    bool Cancel();
    void Setpoint(int32_t address, float value);
    // A command of any type. Select: the select of a selectable type, then
    // Execute and Cancel as for a single command. Direct: at once (S/E = 0);
    // a remote control sent so is awaited as an execute (confirmation, then
    // termination), every other type as its own kind. A read is Confirmed
    // by the object it asked for (its value in the result), or refused.
    void Command(const CommandSpec& spec, CommandMode mode);
    // A command without select (interrogation, counter interrogation, clock
    // synchronisation) that `send` gives the master; only an answer after
    // its own Sent event counts.
    void Start(CommandKind command, const std::function<void()>& send);

    // An event of the master, as the front end's window received it. The
    // result when it settles what is awaited or changes the select. An answer
    // the master found stray changes nothing here either.
    std::optional<Result> OnEvent(const CommandEvent& event);
    // Call after each batch of events: a cancel that sent nothing to the
    // device (the link went down) is done.
    std::optional<Result> Settle();
    // `ms` more have passed; TimedOut when the awaited command's time is up.
    // A remote control that timed out frees the master for a new select.
    std::optional<Result> Advance(uint32_t ms);

    // The front end stops following: nothing is awaited any more. Close also
    // ends the master's remote control wait (a select outstanding is
    // cancelled); Abandon leaves the master alone.
    void Close();
    void Abandon();

    CommandKind Awaiting() const { return awaiting_; }
    uint32_t ElapsedMs() const { return elapsedMs_; }
    bool SelectConfirmed() const { return selectConfirmed_; }
    bool SelectExists() const { return awaiting_ == CommandKind::Select || selectConfirmed_; }

private:
    void Await(CommandKind command);
    std::optional<Result> End(CommandKind command, Outcome outcome, std::string reason = {});
    // The master gave the sequence's step up with its connection.
    std::optional<Result> OnDropped(const CommandEvent& event);
    std::optional<Result> OnControlAnswer(const CommandEvent& event);
    std::optional<Result> OnAnswer(const CommandEvent& event);
    // Whether an answer belongs to the select-before-operate sequence.
    bool IsSequenceAnswer(const CommandEvent& event) const;

    IOrvoMaster& master_;
    uint32_t timeoutMs_ = kDefaultTimeoutMs;
    CommandKind awaiting_ = CommandKind::None;
    uint32_t elapsedMs_ = 0;
    // The select or execute under way when another was asked for: awaited
    // again when the master refuses the new one.
    CommandKind underWay_ = CommandKind::None;
    bool selectConfirmed_ = false;
    bool sentSeen_ = false;  // the awaited command's Sent event arrived
};

}  // namespace orvo
