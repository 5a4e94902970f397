#include "session/command_procedure.h"

#include "iec60870/asdu_types.h"
#include "iec60870/command_encoding.h"
#include "iec60870/command_events.h"

namespace orvo {

using namespace iec60870;

namespace {

bool IsControlStep(CommandKind command) {
    return command == CommandKind::Select || command == CommandKind::Execute ||
           command == CommandKind::Cancel;
}

}  // namespace

void CCommandProcedure::Await(CommandKind command) {
    awaiting_ = command;
    elapsedMs_ = 0;
    sentSeen_ = false;
}

std::optional<CCommandProcedure::Result> CCommandProcedure::End(CommandKind command,
                                                                Outcome outcome,
                                                                std::string reason) {
    awaiting_ = CommandKind::None;
    underWay_ = CommandKind::None;
    elapsedMs_ = 0;
    return Result{command, outcome, std::move(reason)};
}

void CCommandProcedure::Select(int32_t address, int32_t value) {
    const bool busy = awaiting_ == CommandKind::Select || awaiting_ == CommandKind::Execute;
    underWay_ = busy ? awaiting_ : CommandKind::None;
    Await(CommandKind::Select);
    master_.SelectControl(address, value);
}

bool CCommandProcedure::Execute() {
    if (!selectConfirmed_) return false;
    underWay_ = CommandKind::None;
    Await(CommandKind::Execute);
    // The select is used up once the execute goes; a refusal before sending
    // gives it back.
    selectConfirmed_ = false;
    master_.ExecuteControl();
    return true;
}

bool CCommandProcedure::Cancel() {
    const bool exists = SelectExists();
    selectConfirmed_ = false;
    underWay_ = CommandKind::None;
    if (exists) {
        Await(CommandKind::Cancel);
    } else {
        awaiting_ = CommandKind::None;
        elapsedMs_ = 0;
    }
    master_.CancelControl();
    return exists;
}

void CCommandProcedure::Setpoint(int32_t address, float value) {
    underWay_ = CommandKind::None;
    Await(CommandKind::Setpoint);
    master_.Setpoint(address, value);
}

void CCommandProcedure::Command(const CommandSpec& spec, CommandMode mode) {
    const CommandKind kind = CommandOf(spec, mode);
    if (kind == CommandKind::Select) {
        const bool busy = awaiting_ == CommandKind::Select || awaiting_ == CommandKind::Execute;
        underWay_ = busy ? awaiting_ : CommandKind::None;
    } else {
        underWay_ = CommandKind::None;
    }
    Await(kind);
    master_.IssueCommand(spec, mode);
}

void CCommandProcedure::Start(CommandKind command, const std::function<void()>& send) {
    underWay_ = CommandKind::None;
    Await(command);
    if (send) send();
}

std::optional<CCommandProcedure::Result> CCommandProcedure::OnEvent(const CommandEvent& event) {
    switch (event.direction) {
        case CommandDirection::Sent:
            if (event.command == awaiting_) sentSeen_ = true;
            return std::nullopt;
        case CommandDirection::NotSent: {
            if (event.command != awaiting_) return std::nullopt;
            if (event.command == CommandKind::Execute) selectConfirmed_ = true;
            const CommandKind earlier = underWay_;
            auto result = End(event.command, Outcome::NotSent, event.reason);
            if (earlier != CommandKind::None) {
                // The master refused the new one as busy: the earlier one is
                // still under way, and its wait goes on from the restart.
                awaiting_ = earlier;
                sentSeen_ = true;
            }
            return result;
        }
        case CommandDirection::Received:
            return IsSequenceAnswer(event) ? OnControlAnswer(event) : OnAnswer(event);
        case CommandDirection::Stray:
            return std::nullopt;
        case CommandDirection::Dropped:
            return OnDropped(event);
    }
    return std::nullopt;
}

std::optional<CCommandProcedure::Result> CCommandProcedure::OnDropped(const CommandEvent& event) {
    if (!IsControlStep(event.command) || !(IsControlStep(awaiting_) || selectConfirmed_)) {
        return std::nullopt;
    }
    const CommandKind command = IsControlStep(awaiting_) ? awaiting_ : CommandKind::Select;
    selectConfirmed_ = false;
    return End(command, Outcome::ConnectionLost, event.reason);
}

bool CCommandProcedure::IsSequenceAnswer(const CommandEvent& event) const {
    if (IsControlType(event.typeId)) return true;
    if (!IsSelectable(event.typeId)) return false;
    // A setpoint belongs to the sequence as its select, its deselect, or the
    // execute after a select; one sent at once is answered as a setpoint.
    return event.command != CommandKind::Setpoint || awaiting_ == CommandKind::Execute;
}

std::optional<CCommandProcedure::Result> CCommandProcedure::OnControlAnswer(
    const CommandEvent& event) {
    const bool controlling = IsControlStep(awaiting_) || selectConfirmed_;
    if (IsRefusal(event)) {
        // A refused deactivation of a cancel whose wait has ended: a select
        // made since goes on.
        if (event.command == CommandKind::Cancel && awaiting_ != CommandKind::Cancel &&
            awaiting_ != CommandKind::None) {
            return std::nullopt;
        }
        if (!controlling && awaiting_ != CommandKind::None) return std::nullopt;
        selectConfirmed_ = false;
        return End(event.command, Outcome::Refused);
    }
    switch (event.cause) {
        case COT_ACT_CON:
            if (event.negative) return std::nullopt;
            if (event.command == CommandKind::Select) {
                if (awaiting_ == CommandKind::Cancel) return std::nullopt;
                selectConfirmed_ = true;
                return End(CommandKind::Select, Outcome::SelectConfirmed);
            }
            if (awaiting_ != CommandKind::Execute && awaiting_ != CommandKind::None) {
                return std::nullopt;
            }
            selectConfirmed_ = false;
            return End(CommandKind::Execute, Outcome::Executed);
        case COT_DEACT_CON:
            // The confirmation of a cancel whose wait has ended: a select
            // made since goes on.
            if (awaiting_ != CommandKind::Cancel && awaiting_ != CommandKind::None) {
                return std::nullopt;
            }
            selectConfirmed_ = false;
            return End(CommandKind::Cancel, Outcome::CancelConfirmed);
        case COT_ACT_TERM:
            // The end of an execute; a select or cancel under way since goes on.
            if (awaiting_ != CommandKind::Execute && awaiting_ != CommandKind::None) {
                return std::nullopt;
            }
            selectConfirmed_ = false;
            return End(CommandKind::Execute, Outcome::Terminated);
        default:
            return std::nullopt;
    }
}

std::optional<CCommandProcedure::Result> CCommandProcedure::OnAnswer(const CommandEvent& event) {
    if (event.command == CommandKind::Setpoint) {
        // A setpoint answers at once; one nobody waits for still tells.
        if (awaiting_ != CommandKind::Setpoint && awaiting_ != CommandKind::None) {
            return std::nullopt;
        }
        if (IsRefusal(event)) return End(CommandKind::Setpoint, Outcome::Refused);
        if (event.cause == COT_ACT_CON) return End(CommandKind::Setpoint, Outcome::Confirmed);
        return std::nullopt;
    }
    // Interrogations, the clock and the system and parameter commands: only
    // the answer to this command's own frame counts, not that of an earlier
    // automatic one of the same type.
    if (event.command != awaiting_ || !sentSeen_) return std::nullopt;
    if (IsRefusal(event)) return End(event.command, Outcome::Refused);
    // A read is answered by the object it asked for, not by a confirmation
    // nor by its own ASDU sent back.
    if (event.command == CommandKind::Read) {
        if (event.cause != COT_REQUEST || event.typeId == C_RD_NA_1) return std::nullopt;
        auto result = End(CommandKind::Read, Outcome::Confirmed);
        result->value = event.shown;
        return result;
    }
    if (event.cause != COT_ACT_CON) return std::nullopt;
    return End(event.command, Outcome::Confirmed);
}

std::optional<CCommandProcedure::Result> CCommandProcedure::Settle() {
    if (awaiting_ == CommandKind::Cancel && !sentSeen_) {
        return End(CommandKind::Cancel, Outcome::CancelConfirmed);
    }
    return std::nullopt;
}

std::optional<CCommandProcedure::Result> CCommandProcedure::Advance(uint32_t ms) {
    if (awaiting_ == CommandKind::None) return std::nullopt;
    elapsedMs_ += ms;
    if (elapsedMs_ < timeoutMs_) return std::nullopt;
    const CommandKind command = awaiting_;
    auto result = End(command, Outcome::TimedOut);
    master_.Stats().CountCommandTimeout();
    if (command == CommandKind::Select || command == CommandKind::Execute) {
        selectConfirmed_ = false;
        // The master would otherwise stay busy and refuse every new select.
        master_.EndControlWait(IOrvoMaster::ControlWaitEnd::TimedOut);
    }
    return result;
}

void CCommandProcedure::Close() {
    Abandon();
    master_.EndControlWait(IOrvoMaster::ControlWaitEnd::Closed);
}

void CCommandProcedure::Abandon() {
    awaiting_ = CommandKind::None;
    underWay_ = CommandKind::None;
    elapsedMs_ = 0;
    selectConfirmed_ = false;
}

}  // namespace orvo
