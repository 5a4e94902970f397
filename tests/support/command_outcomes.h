#pragma once
// The command events a follower received, written short so that a test can
// compare a sequence at a glance: "<command> <cause>" for an answer ("-"
// after it when negative), "NotSent <command>: <reason>" for a command the
// master refused itself. Sent, stray and dropped events are left out.

#include <string>
#include <variant>
#include <vector>

#include "runtime/window_message.h"

namespace orvo::test {

inline std::string CommandName(CommandKind k) {
    switch (k) {
        case CommandKind::Select:
            return "Select";
        case CommandKind::Execute:
            return "Execute";
        case CommandKind::Cancel:
            return "Cancel";
        case CommandKind::Setpoint:
            return "Setpoint";
        case CommandKind::Interrogation:
            return "Interrogation";
        case CommandKind::CounterInterrogation:
            return "CounterInterrogation";
        case CommandKind::ClockSync:
            return "ClockSync";
        case CommandKind::Read:
            return "Read";
        case CommandKind::Test:
            return "Test";
        case CommandKind::ResetProcess:
            return "ResetProcess";
        case CommandKind::Parameter:
            return "Parameter";
        case CommandKind::ParameterActivation:
            return "ParameterActivation";
        case CommandKind::None:
            break;
    }
    return "None";
}

inline std::vector<std::string> OutcomesOf(const std::vector<WindowMessage>& batch) {
    std::vector<std::string> out;
    for (const WindowMessage& m : batch) {
        const auto* e = std::get_if<CommandEvent>(&m.payload);
        if (e == nullptr) continue;
        if (e->direction == CommandDirection::Received) {
            out.push_back(CommandName(e->command) + " " + std::to_string(e->cause) +
                          (e->negative ? "-" : ""));
        } else if (e->direction == CommandDirection::NotSent) {
            out.push_back("NotSent " + CommandName(e->command) + ": " + e->reason);
        }
    }
    return out;
}

}  // namespace orvo::test
