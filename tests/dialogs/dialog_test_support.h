#pragma once
// Test doubles for the operator widgets: a master that records the operator's
// commands and keeps a control state the way the real masters do; message
// boxes are answered by the shared recorder.

#include <string>
#include <vector>

#include "iec60870/asdu_types.h"
#include "iec60870/command_events.h"
#include "runtime/orvo_master.h"
#include "runtime/records.h"
#include "runtime/wnd_info.h"
#include "support/message_box_recorder.h"

namespace orvo::gui::testing {

class RecordingMaster : public IOrvoMaster {
public:
    struct Call {
        std::string op;  // "select", "select busy", "execute", "cancel", "setpoint", ...
        int32_t address = 0;
        double value = 0;
        bool operator==(const Call&) const = default;
    };

    void GeneralInterrogation() override { calls.push_back({"interrogation"}); }
    void ClockSync() override { calls.push_back({"clock sync"}); }
    void SelectControl(int32_t address, int32_t value) override {
        // A select while one is under way is refused as busy, as every master does.
        if (ControlState != CONTROL_IDLE) {
            calls.push_back({"select busy", address, static_cast<double>(value)});
            return;
        }
        calls.push_back({"select", address, static_cast<double>(value)});
        ControlState = CONTROL_SELECT_SENT;
    }
    void ExecuteControl() override {
        calls.push_back({"execute"});
        ControlState = CONTROL_EXECUTE_SENT;
    }
    void CancelControl() override {
        calls.push_back({"cancel"});
        ControlState = CONTROL_IDLE;
    }
    void EndControlWait(ControlWaitEnd how) override {
        calls.push_back(
            {how == ControlWaitEnd::Closed ? "end wait: closed" : "end wait: timed out"});
        ControlState = CONTROL_IDLE;
    }
    void Setpoint(int32_t address, float value) override {
        calls.push_back({"setpoint", address, static_cast<double>(value)});
    }
    // The state a real master would be in after its answer.
    void SetControlState(int32_t state) { ControlState = state; }

    std::vector<Call> calls;
};

// The answer a master reports as an event.
inline CommandEvent AnswerEvent(CommandKind command, uint8_t cause, bool negative = false) {
    CommandEvent e;
    e.command = command;
    e.direction = CommandDirection::Received;
    e.typeId = iec60870::TypeOf(command);
    e.cause = cause;
    e.negative = negative;
    return e;
}

// The outcomes of a remote control as the tests name them.
constexpr intptr_t RESULT_CANCEL_CONFIRMED = 0;
constexpr intptr_t RESULT_EXECUTE_CONFIRMED = 1;
constexpr intptr_t RESULT_TERMINATED = 2;
constexpr intptr_t RESULT_REFUSED = 3;

// The event a master reports for a control state it reached (wParam) and an
// outcome (lParam), and for a setpoint confirmed (wParam 1) or refused.
inline CommandEvent ControlResultEvent(intptr_t wParam, intptr_t lParam) {
    using namespace iec60870;
    if (wParam == CONTROL_SELECT_CONFIRMED) return AnswerEvent(CommandKind::Select, COT_ACT_CON);
    switch (lParam) {
        case RESULT_EXECUTE_CONFIRMED:
            return AnswerEvent(CommandKind::Execute, COT_ACT_CON);
        case RESULT_TERMINATED:
            return AnswerEvent(CommandKind::Execute, COT_ACT_TERM);
        case RESULT_CANCEL_CONFIRMED:
            return AnswerEvent(CommandKind::Cancel, COT_DEACT_CON);
        default:
            return AnswerEvent(CommandKind::Select, COT_ACT_CON, true);
    }
}
inline CommandEvent SetpointResultEvent(intptr_t wParam) {
    return AnswerEvent(CommandKind::Setpoint, iec60870::COT_ACT_CON, wParam != 1);
}

// A command the master refused before sending, as it reports it.
inline void RefuseBeforeSending(CommandKind command, const std::string& reason) {
    CWndInfo::PostCommandEvent(iec60870::NotSentEvent(command, reason));
}

using test::MessageBoxRecorder;
using test::RecordedBox;

}  // namespace orvo::gui::testing
