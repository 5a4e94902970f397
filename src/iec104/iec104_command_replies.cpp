// What the outstation answers to the IEC 104 master's commands: the
// select-before-operate sequence of every selectable type, the setpoints
// sent at once, the clock and the system and parameter commands. Each
// confirmation, termination and refusal is told with the command's name;
// the confirmed control or setpoint goes into its point table.

#include <cstring>
#include <optional>
#include <string>

#include "iec104/iec104_frame.h"
#include "iec104/iec104_thread.h"
#include "iec60870/asdu_types.h"
#include "iec60870/command_checks.h"
#include "iec60870/command_encoding.h"
#include "iec60870/command_events.h"
#include "iec60870/information_objects.h"
#include "runtime/records.h"

namespace orvo {

using namespace iec104;
using namespace iec60870;

namespace {

// The IEEE 754 single of a setpoint object, low byte first.
float GetFloat(const uint8_t* in) {
    uint32_t bits = in[0] | (in[1] << 8) | (in[2] << 16) | (static_cast<uint32_t>(in[3]) << 24);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// What every reply's interpretation reads: the type, the cause octet and its
// parts, and the information objects after the header.
struct Reply {
    uint8_t ti;
    uint8_t cot;
    int cause;
    bool negative;
    const uint8_t* objects;
    int bytes;
};

Reply ReadReply(const uint8_t* asdu, int length) {
    return {asdu[0],
            asdu[2],
            asdu[2] & COT_CAUSE_MASK,
            (asdu[2] & COT_NEGATIVE) != 0,
            asdu + kAsduHeaderSize,
            length - kAsduHeaderSize};
}

}  // namespace

bool CIec104Thread::TakeAnswer(CommandEvent& answer) {
    if (m_sent.Accepts(answer)) return true;
    PostOutputText(answer.reason, COLOR_RED);
    PostCommandEvent(answer);
    return false;
}

void CIec104Thread::TakeReadData(uint8_t ti, const uint8_t* asdu) {
    const uint16_t commonAddress = static_cast<uint16_t>(GetU16(&asdu[4]));
    const std::optional<CommandEvent> e =
        m_sent.TakeReadData(ti, asdu[2], commonAddress, m_decoded.points, m_decoded.details);
    if (!e) return;
    const bool stray = e->direction == CommandDirection::Stray;
    PostOutputText(stray ? e->reason : ReadDataText(*e), stray ? COLOR_RED : COLOR_GREEN);
    PostCommandEvent(*e);
}

void CIec104Thread::EndCommandsWithConnection() {
    const CommandKind step = EndControlWithLink(m_bSelectHeld, m_bDeactivationPending);
    // Nothing of the old connection's select is sent on the next: no
    // execute, and no deactivation of a select the device has forgotten.
    m_bSelectHeld = false;
    m_bDeactivationPending = false;
    m_sent.Forget();
    if (step == CommandKind::None) return;
    const CommandEvent dropped = DroppedCommandEvent(m_control, step, "连接");
    PostOutputText(dropped.reason, COLOR_RED);
    PostCommandEvent(dropped);
}

void CIec104Thread::InterpretCommandReply(const uint8_t* asdu, int length) {
    const auto [ti, cot, cause, negative, objects, bytes] = ReadReply(asdu, length);
    // The outstation refused the command: say so at once, free the control
    // sequence and tell the open dialog, instead of letting the operator wait
    // for a time-out. Unknown type, cause, common or object address are refusals too.
    const bool refused = IsRefusalCause(static_cast<uint8_t>(cause), negative);

    if (ti == C_SC_NA_1) {
        InterpretSequenceReply(asdu, length);
        return;
    }
    if (ti == C_SE_NC_1) {
        const bool select = bytes >= 8 && (objects[7] & 0x80) != 0;
        if (select || cause == COT_DEACT_CON ||
            (ControlState == CONTROL_EXECUTE_SENT && m_control.ti == ti)) {
            InterpretSequenceReply(asdu, length);
        } else if (refused) {
            const int32_t address = bytes >= 3 ? static_cast<int32_t>(GetU24(objects)) : m_nYtPoint;
            const float value = bytes >= 7 ? GetFloat(objects + 3) : m_fYtValue;
            PostOutputText(
                SetpointRefusalText(address, YtBase, static_cast<double>(value), cause, negative),
                COLOR_RED);
        } else if (cot == COT_ACT_CON) {
            PostParseText("遥调确认成功!", COLOR_BLACK);
            PostConfirmedCommand(asdu, length);
        }
        return;
    }
    // C_CS_NA_1: a refused clock synchronisation is no success.
    if (refused) {
        PostOutputText(ClockSyncRefusalText(cause, negative), COLOR_RED);
    } else if (cot == COT_ACT_CON) {
        PostParseText("对时确认成功!", COLOR_BLACK);
    }
}

void CIec104Thread::PostConfirmedCommand(const uint8_t* asdu, int length) {
    PointUpdate point;
    if (ConfirmedPoint(kIec104Layout, asdu, static_cast<size_t>(length), YkBase, YtBase, YcBase,
                       point)) {
        PostPointUpdates(&point, 1);
    }
}

void CIec104Thread::InterpretSequenceReply(const uint8_t* asdu, int length) {
    const auto [ti, cot, cause, negative, objects, bytes] = ReadReply(asdu, length);
    const int selectAt = 3 + static_cast<int>(QualifierOffset(ti));
    const std::string word = CommandWord(ti);
    const int32_t base = CommandBase(ti, YkBase, YtBase, YcBase);
    const int32_t address = bytes >= 3 ? static_cast<int32_t>(GetU24(objects)) : m_control.address;
    if (IsRefusalCause(static_cast<uint8_t>(cause), negative)) {
        const bool select = bytes > selectAt ? (objects[selectAt] & 0x80) != 0
                                             : ControlState == CONTROL_SELECT_SENT;
        const std::string command = word + (cause == COT_DEACT_CON ? "撤销"
                                            : select               ? "预置"
                                                                   : "执行");
        PostOutputText(ControlRefusalText(command.c_str(), address, base, cause, negative),
                       COLOR_RED);
        if (cause == COT_DEACT_CON) {
            m_bDeactivationPending = false;
            // The refused deactivation belongs to a cancel; a select made since
            // goes on.
            if (ControlState != CONTROL_IDLE) return;
        }
        m_bSelectHeld = false;
        ControlState = CONTROL_IDLE;
        return;
    }
    if (cot == COT_ACT_CON) {
        const bool select = bytes > selectAt && (objects[selectAt] & 0x80) != 0;
        if (select) {
            PostParseText(word + "预置确认成功!", COLOR_BLACK);
            // The confirmation of a select cancelled before it came: the
            // deselect is on its way, nothing is selected.
            if (m_bDeactivationPending && ControlState == CONTROL_IDLE) return;
            ControlState = CONTROL_SELECT_CONFIRMED;
        } else {
            PostParseText(word + "执行确认成功!", COLOR_BLACK);
            ControlState = CONTROL_IDLE;
            PostConfirmedCommand(asdu, length);
        }
    } else if (cot == COT_DEACT_CON) {
        PostOutputText("收到" + word + "撤销确认", COLOR_BLUE);
        const bool answersCancel = m_bDeactivationPending;
        m_bDeactivationPending = false;
        // The confirmation of a cancel whose dialog has gone: a select made
        // since in a new dialog goes on.
        if (answersCancel && ControlState != CONTROL_IDLE) return;
        m_bSelectHeld = false;
        ControlState = CONTROL_IDLE;
    } else if (cot == COT_ACT_TERM) {
        PostParseText(word + "操作完成", COLOR_BLACK);
        m_bSelectHeld = false;
        ControlState = CONTROL_IDLE;
    }
}

void CIec104Thread::InterpretOtherCommandReply(const uint8_t* asdu, int length) {
    const auto [ti, cot, cause, negative, objects, bytes] = ReadReply(asdu, length);
    if (IsSelectable(ti)) {
        const int selectAt = 3 + static_cast<int>(QualifierOffset(ti));
        const bool select = bytes > selectAt && (objects[selectAt] & 0x80) != 0;
        if (IsControlType(ti) || select || cause == COT_DEACT_CON ||
            (ControlState == CONTROL_EXECUTE_SENT && m_control.ti == ti)) {
            InterpretSequenceReply(asdu, length);
            return;
        }
    }
    // The answer read as the command it answers: type, address, value.
    CommandEvent e;
    CommandSpec spec{ti, 0, 0, 0};
    if (DecodeCommandAsdu(kIec104Layout, asdu, static_cast<size_t>(length),
                          CommandDirection::Received, e)) {
        spec.address = static_cast<int32_t>(e.objectAddress);
        spec.value = e.value;
        spec.qualifier = e.qualifier;
    }
    const std::string word = CommandWord(ti);
    const bool setpoint = IsSetpointType(ti);
    if (IsRefusalCause(static_cast<uint8_t>(cause), negative)) {
        PostOutputText(
            CommandRefusalText(spec, "", CommandBase(ti, YkBase, YtBase, YcBase), cause, negative),
            COLOR_RED);
    } else if (cause == COT_ACT_CON) {
        PostParseText(word + "确认成功!", COLOR_BLACK);
        if (setpoint) PostConfirmedCommand(asdu, length);
    } else if (cause == COT_ACT_TERM) {
        PostParseText(word + "激活终止", COLOR_BLACK);
    } else {
        PostParseText(Format("%s: COT=%d", word.c_str(), cause), COLOR_BLACK);
    }
}

}  // namespace orvo
