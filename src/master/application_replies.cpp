// What the device sends, as the application layer takes it: every answer is
// first matched to the commands sent (a stray one changes nothing), then
// interpreted. The answers to the select-before-operate sequence of every
// selectable type, the setpoints and system commands sent at once, the
// interrogations and the clock are told with the command's name, on the
// message view; refusals in red on the output pane; a confirmed control or
// setpoint goes into its point table from the confirmation itself.

#include <cstring>
#include <optional>
#include <string>

#include "iec60870/asdu_types.h"
#include "iec60870/command_checks.h"
#include "iec60870/command_encoding.h"
#include "iec60870/command_events.h"
#include "master/application_layer.h"
#include "platform/text_format.h"
#include "runtime/records.h"

namespace orvo {

using namespace iec60870;
using platform::Format;

namespace {

// The IEEE 754 single of a setpoint object, low byte first.
float GetFloat(const uint8_t* in) {
    uint32_t bits = in[0] | (in[1] << 8) | (in[2] << 16) | (static_cast<uint32_t>(in[3]) << 24);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// The unknown-type, -cause and -address refusals, which do not tell the step
// they refuse.
bool IsUnknownCause(int cause) {
    return cause >= COT_UNKNOWN_TYPE && cause <= COT_UNKNOWN_OBJECT_ADDRESS;
}

}  // namespace

size_t CApplicationLayer::HeaderSize() const {
    return DataUnitIdentifierSize(m_link.Layout());
}

bool CApplicationLayer::ReadHeader(const uint8_t* asdu, size_t length, Header& h) const {
    const AsduLayout layout = m_link.Layout();
    const size_t header = HeaderSize();
    if (asdu == nullptr || length < header) return false;
    h.ti = asdu[0];
    h.vsq = asdu[1];
    h.cot = asdu[2];
    h.cause = asdu[2] & COT_CAUSE_MASK;
    h.negative = (asdu[2] & COT_NEGATIVE) != 0;
    h.commonAddress = ReadCommonAddress(layout, asdu);
    h.objects = asdu + header;
    h.bytes = static_cast<int>(length - header);
    return true;
}

int32_t CApplicationLayer::ObjectAddress(const uint8_t* at) const {
    return static_cast<int32_t>(ReadObjectAddress(m_link.Layout(), at));
}

bool CApplicationLayer::TakeAnswer(CommandEvent& answer) {
    if (m_sent.Accepts(answer)) return true;
    PostOutput(answer.reason, COLOR_RED);
    PostEvent(answer);
    return false;
}

bool CApplicationLayer::AsduReceived(const uint8_t* asdu, size_t length) {
    Header h;
    if (!ReadHeader(asdu, length, h)) return false;
    // What the device answered to a command, for whoever follows the
    // commands; told once the answer has been taken in.
    CommandEvent answer;
    const bool commandAnswer =
        DecodeCommandAsdu(m_link.Layout(), asdu, length, CommandDirection::Received, answer);
    // A refusal by an unknown cause carries the select's S/E bit for a
    // deactivation too: with no select under way it answers the cancel.
    if (commandAnswer && answer.command == CommandKind::Select && IsUnknownCause(answer.cause) &&
        m_controlState.load() == CONTROL_IDLE) {
        answer.command = CommandKind::Cancel;
    }
    // An answer to no command sent changes nothing.
    if (commandAnswer && !TakeAnswer(answer)) return false;
    Interpret(asdu, length);
    if (commandAnswer) PostEvent(answer);
    return true;
}

void CApplicationLayer::Interpret(const uint8_t* asdu, size_t length) {
    Header h;
    if (!ReadHeader(asdu, length, h)) return;
    if (IsCommandType(h.ti) || h.ti == C_IC_NA_1 || h.ti == C_CI_NA_1 || h.ti == C_CS_NA_1) {
        InterpretCommandReply(h, asdu, length);
    } else {
        InterpretMonitor(h);
    }
}

void CApplicationLayer::TakeReadData(const Header& h) {
    const std::optional<CommandEvent> e =
        m_sent.TakeReadData(h.ti, h.cot, h.commonAddress, m_decoded.points, m_decoded.details);
    if (!e) return;
    const bool stray = e->direction == CommandDirection::Stray;
    PostOutput(stray ? e->reason : ReadDataText(*e), stray ? COLOR_RED : COLOR_GREEN);
    PostEvent(*e);
}

void CApplicationLayer::PostConfirmedCommand(const uint8_t* asdu, size_t length) {
    PointUpdate point;
    if (ConfirmedPoint(m_link.Layout(), asdu, length, m_master.YkBase.load(),
                       m_master.YtBase.load(), m_master.YcBase.load(), point)) {
        PostPoints(&point, 1);
    }
}

bool CApplicationLayer::InSequence(const Header& h) const {
    if (IsControlType(h.ti)) return true;
    if (!IsSelectable(h.ti)) return false;
    const int selectAt =
        m_link.Layout().objectAddressBytes + static_cast<int>(QualifierOffset(h.ti));
    const bool select = h.bytes > selectAt && (h.objects[selectAt] & 0x80) != 0;
    return select || h.cause == COT_DEACT_CON ||
           (m_controlState.load() == CONTROL_EXECUTE_SENT && m_control.ti == h.ti);
}

void CApplicationLayer::InterpretCommandReply(const Header& h, const uint8_t* asdu, size_t length) {
    // The outstation refused the command: say so at once, free the control
    // sequence and tell the open dialog, instead of letting the operator wait
    // for a time-out. Unknown type, cause, common or object address are refusals too.
    const bool refused = IsRefusalCause(static_cast<uint8_t>(h.cause), h.negative);
    switch (h.ti) {
        case C_IC_NA_1:
            // The master's own interrogations are refused aloud like the operator's.
            if (refused) {
                PostOutput(SystemCommandRefusalText("总召命令", h.cause, h.negative), COLOR_RED);
            } else if (h.cot == COT_ACT_CON) {
                PostParse("总召激活确认", COLOR_BLACK);
            } else if (h.cot == COT_ACT_TERM) {
                PostParse("总召结束", COLOR_BLACK);
            }
            return;
        case C_CI_NA_1:
            if (refused) {
                PostOutput(SystemCommandRefusalText("电能召唤命令", h.cause, h.negative),
                           COLOR_RED);
            } else if (h.cot == COT_ACT_CON) {
                PostParse("电能召唤激活确认", COLOR_BLACK);
            } else if (h.cot == COT_ACT_TERM) {
                PostParse("电能召唤激活结束", COLOR_BLACK);
            } else {
                PostParse("电能召唤--其他传送原因", COLOR_BLACK);
            }
            return;
        case C_CS_NA_1:
            // A refused clock synchronisation is no success.
            if (refused) {
                PostOutput(ClockSyncRefusalText(h.cause, h.negative), COLOR_RED);
            } else if (h.cot == COT_ACT_CON) {
                PostParse("对时确认成功!", COLOR_BLACK);
            }
            return;
        case C_SE_NC_1:
            if (InSequence(h)) {
                InterpretSequenceReply(h, asdu, length);
                return;
            }
            if (refused) {
                const int addressBytes = m_link.Layout().objectAddressBytes;
                const int32_t address =
                    h.bytes >= addressBytes ? ObjectAddress(h.objects) : m_setpoint.address;
                const float value = h.bytes >= addressBytes + 4
                                        ? GetFloat(h.objects + addressBytes)
                                        : static_cast<float>(m_setpoint.value);
                PostOutput(SetpointRefusalText(address, m_master.YtBase.load(),
                                               static_cast<double>(value), h.cause, h.negative),
                           COLOR_RED);
            } else if (h.cot == COT_ACT_CON) {
                PostParse("遥调确认成功!", COLOR_BLACK);
                PostConfirmedCommand(asdu, length);
            }
            return;
        default:
            if (InSequence(h)) {
                InterpretSequenceReply(h, asdu, length);
            } else {
                InterpretOtherCommandReply(h, asdu, length);
            }
            return;
    }
}

void CApplicationLayer::InterpretSequenceReply(const Header& h, const uint8_t* asdu,
                                               size_t length) {
    const int addressBytes = m_link.Layout().objectAddressBytes;
    const int selectAt = addressBytes + static_cast<int>(QualifierOffset(h.ti));
    const std::string word = CommandWord(h.ti);
    const int32_t base =
        CommandBase(h.ti, m_master.YkBase.load(), m_master.YtBase.load(), m_master.YcBase.load());
    const int32_t address = h.bytes >= addressBytes ? ObjectAddress(h.objects) : m_control.address;
    const bool hasSelectBit = h.bytes > selectAt;
    const bool select = hasSelectBit && (h.objects[selectAt] & 0x80) != 0;
    if (IsRefusalCause(static_cast<uint8_t>(h.cause), h.negative)) {
        // The sequence ends here and the operator must see it as a refusal,
        // never as a confirmation.
        const char* step;
        if (h.cause == COT_DEACT_CON) {
            step = "撤销";
        } else if (!hasSelectBit) {
            step = m_controlState.load() == CONTROL_SELECT_SENT ? "预置" : "执行";
        } else if (!select) {
            step = "执行";
        } else if (h.cause == COT_ACT_CON) {
            step = "预置";  // a cancel is confirmed with cause 9, never 7
        } else {
            // Unknown type, cause, address...: only the control state tells
            // whether the refused frame was a select or the cancel after it.
            step = m_controlState.load() == CONTROL_IDLE ? "撤销" : "预置";
        }
        PostOutput(ControlRefusalText((word + step).c_str(), address, base, h.cause, h.negative),
                   COLOR_RED);
        if (h.cause == COT_DEACT_CON) {
            m_bDeactivationPending = false;
            // The refused deactivation belongs to a cancel; a select made since
            // goes on.
            if (m_controlState.load() != CONTROL_IDLE) return;
        }
        m_controlState = CONTROL_IDLE;
        return;
    }
    if (h.cot == COT_ACT_CON) {
        if (select) {
            PostParse(word + "预置确认成功!", COLOR_BLACK);
            // The confirmation of a select cancelled before it came: the
            // deselect is on its way, nothing is selected.
            if (m_bDeactivationPending && m_controlState.load() == CONTROL_IDLE) return;
            m_controlState = CONTROL_SELECT_CONFIRMED;
        } else {
            PostParse(word + "执行确认成功!", COLOR_BLACK);
            m_controlState = CONTROL_IDLE;
            PostConfirmedCommand(asdu, length);
        }
    } else if (h.cot == COT_DEACT_CON) {
        PostOutput("收到" + word + "撤销确认", COLOR_BLUE);
        const bool answersCancel = m_bDeactivationPending;
        m_bDeactivationPending = false;
        // The confirmation of a cancel whose dialog has gone: a select made
        // since in a new dialog goes on.
        if (answersCancel && m_controlState.load() != CONTROL_IDLE) return;
        m_controlState = CONTROL_IDLE;
    } else if (h.cot == COT_ACT_TERM) {
        PostParse(word + "操作完成", COLOR_BLACK);
        m_controlState = CONTROL_IDLE;
    }
}

void CApplicationLayer::InterpretOtherCommandReply(const Header& h, const uint8_t* asdu,
                                                   size_t length) {
    // The answer read as the command it answers: type, address, value.
    CommandEvent e;
    CommandSpec spec{h.ti, 0, 0, 0};
    if (DecodeCommandAsdu(m_link.Layout(), asdu, length, CommandDirection::Received, e)) {
        spec.address = static_cast<int32_t>(e.objectAddress);
        spec.value = e.value;
        spec.qualifier = e.qualifier;
    }
    const std::string word = CommandWord(h.ti);
    if (IsRefusalCause(static_cast<uint8_t>(h.cause), h.negative)) {
        PostOutput(CommandRefusalText(spec, "",
                                      CommandBase(h.ti, m_master.YkBase.load(),
                                                  m_master.YtBase.load(), m_master.YcBase.load()),
                                      h.cause, h.negative),
                   COLOR_RED);
    } else if (h.cause == COT_ACT_CON) {
        PostParse(word + "确认成功!", COLOR_BLACK);
        if (IsSetpointType(h.ti)) PostConfirmedCommand(asdu, length);
    } else if (h.cause == COT_ACT_TERM) {
        PostParse(word + "激活终止", COLOR_BLACK);
    } else {
        PostParse(Format("%s: COT=%d", word.c_str(), h.cause), COLOR_BLACK);
    }
}

}  // namespace orvo
