// The operator's commands of the application layer: each is one ASDU built
// with the shared encoders, checked first (link, type, state, address,
// value) and reported as a command event; what cannot go ends as NotSent.

#include "master/application_layer.h"

#include "iec60870/asdu_types.h"
#include "iec60870/command_checks.h"
#include "iec60870/command_encoding.h"
#include "iec60870/command_events.h"
#include "iec60870/time_tags.h"
#include "platform/local_time.h"
#include "platform/text_format.h"
#include "runtime/records.h"

namespace orvo {

using namespace iec60870;
using platform::Format;

CApplicationLayer::CApplicationLayer(IAsduLink& link, IOrvoMaster& master,
                                     std::atomic<int32_t>& controlState, Profile profile)
    : m_link(link), m_master(master), m_controlState(controlState), m_profile(profile) {}

void CApplicationLayer::PostOutput(std::string_view text, int32_t colour) const {
    m_master.Sink()->PostOutputText(text, colour);
}
void CApplicationLayer::PostParse(std::string_view text, int32_t colour) const {
    m_master.Sink()->PostParseText(text, colour);
}
void CApplicationLayer::PostPoints(const PointUpdate* points, size_t count) const {
    m_master.Sink()->PostPointUpdates(points, count);
}
void CApplicationLayer::PostEvent(const CommandEvent& event) const {
    m_master.Sink()->PostCommandEvent(event);
}

// The link's station with the object address filled in. Commands built from a CommandSpec pass 0
// here, since the spec carries the address itself.
CommandTarget CApplicationLayer::Target(uint32_t objectAddress) const {
    CommandTarget t = m_link.Station();
    t.objectAddress = objectAddress;
    return t;
}

// The one way out for the command ASDUs built here. The Sent event is decoded from the very bytes
// that go, so it cannot differ from the frame. Callers change their own state only on true; on
// false the refusal has already been reported.
bool CApplicationLayer::SendCommand(const uint8_t* asdu, size_t size, const std::string& what,
                                    const CommandSpec* spec, CommandMode mode) {
    CommandEvent event;
    // Decoded before sending, so that a failed write can still name the kind of command it ends.
    const bool decoded =
        DecodeCommandAsdu(m_link.Layout(), asdu, size, CommandDirection::Sent, event);
    const AsduSendResult sent = m_link.SendAsdu(asdu, size);
    if (!sent.written) {
        // Checked and built, yet not written: it ends here, aloud, rather
        // than leaving the operator to wait for an answer that cannot come.
        const std::string reason = SendFailureText(sent.medium, what);
        // With a spec the refusal describes the operator's whole command; without one only the
        // decoded kind is left to tell.
        if (spec != nullptr) {
            Refuse(*spec, mode, reason);
        } else {
            Refuse(decoded ? event.command : CommandKind::None, reason);
        }
        return false;
    }
    // An ASDU that went but does not decode still counts as sent: true is returned, with no record
    // and no event.
    if (decoded) {
        m_sent.Record(event);
        PostEvent(event);
    }
    return true;
}

// Only the record is made: nothing is sent or posted, and an ASDU that does not decode as a
// command is passed over.
void CApplicationLayer::RecordSent(const uint8_t* asdu, size_t length) {
    CommandEvent event;
    if (DecodeCommandAsdu(m_link.Layout(), asdu, length, CommandDirection::Sent, event)) {
        m_sent.Record(event);
    }
}

void CApplicationLayer::Refuse(CommandKind command, const std::string& reason) {
    PostOutput(reason, COLOR_RED);
    PostEvent(NotSentEvent(command, reason));
}

void CApplicationLayer::Refuse(const CommandSpec& spec, CommandMode mode,
                               const std::string& reason) {
    PostOutput(reason, COLOR_RED);
    PostEvent(NotSentEvent(spec, mode, reason));
}

// Data unit identifier, object address 0, then the single qualifier octet. `n` advances with the
// layout's field widths, so the qualifier lands right behind the address whatever its size.
bool CApplicationLayer::SendQualifierCommand(uint8_t ti, uint8_t qualifier, const char* what) {
    const AsduLayout layout = m_link.Layout();
    uint8_t asdu[kMaxCommandAsdu];
    size_t n = EncodeDataUnitIdentifier(layout, ti, COT_ACTIVATION, Target(0), asdu);
    n += EncodeObjectAddress(layout.objectAddressBytes, 0, asdu + n);
    asdu[n++] = qualifier;
    return SendCommand(asdu, n, what);
}

bool CApplicationLayer::GeneralInterrogation() {
    if (!m_link.MaySend()) {
        Refuse(CommandKind::Interrogation, "链路尚未建立，总召指令未下发");
        return false;
    }
    return SendQualifierCommand(C_IC_NA_1, QOI_STATION, "总召指令");
}

bool CApplicationLayer::CounterInterrogation(uint8_t qualifier) {
    return SendQualifierCommand(C_CI_NA_1, qualifier, "电能召唤命令");
}

bool CApplicationLayer::ClockSync() {
    if (!m_link.MaySend()) {
        Refuse(CommandKind::ClockSync, "链路尚未建立，对时指令未下发");
        return false;
    }
    const AsduLayout layout = m_link.Layout();
    uint8_t asdu[kMaxCommandAsdu];
    size_t n = EncodeDataUnitIdentifier(layout, C_CS_NA_1, COT_ACTIVATION, Target(0), asdu);
    n += EncodeObjectAddress(layout.objectAddressBytes, 0, asdu + n);
    EncodeCp56Time2a(platform::LocalTime(), &asdu[n]);
    n += kCp56Size;
    if (!SendCommand(asdu, n, "对时命令")) return false;
    const platform::LocalTimeValue a = platform::LocalTime();
    PostOutput(Format("发送对时命令: %04d-%02d-%02d %02d:%02d:%02d.%03d", a.year, a.month, a.day,
                      a.hour, a.minute, a.second, a.millisecond),
               COLOR_BLUE);
    return true;
}

// A select counts from its sending, not from its confirmation, so one still unanswered is
// cancelled with a deactivation too.
bool CApplicationLayer::Selected() const {
    const int32_t state = m_controlState.load();
    return state == CONTROL_SELECT_SENT || state == CONTROL_SELECT_CONFIRMED;
}

void CApplicationLayer::SelectControl(int32_t address, int32_t value) {
    const int addressBytes = m_link.Layout().objectAddressBytes;
    if (!m_link.MaySend()) {
        Refuse(CommandKind::Select, "链路尚未建立，遥控指令未下发");
        return;
    }
    // One sequence at a time: m_control holds a single command, and a second select would
    // overwrite the one an execute or deactivation must repeat.
    if (m_controlState.load() != CONTROL_IDLE) {
        Refuse(CommandKind::Select, "遥控状态忙,请稍后重试");
        return;
    }
    if (!FitsField(address, addressBytes)) {
        Refuse(CommandKind::Select, AddressOutOfRangeText("遥控预置", address, addressBytes));
        return;
    }
    // Only the lowest bit counts: 3 selects 1, and 2 selects 0.
    const uint8_t bit = static_cast<uint8_t>(value & 1);  // the state sent is the one shown
    uint8_t asdu[kMaxCommandAsdu];
    const size_t n = EncodeSingleCommand(m_link.Layout(), Target(static_cast<uint32_t>(address)),
                                         CommandStep::Select, bit != 0, asdu);
    if (!SendCommand(asdu, n, "遥控预置")) return;
    // Kept only once the frame is written, before the state moves on: ExecuteControl and Deselect
    // build their ASDUs from it, so both repeat the address and value selected.
    m_control = CommandSpec{C_SC_NA_1, address, static_cast<double>(bit), 0};
    PostOutput(Format("发送遥控预置: 点号=%d, 值=%d", address, bit), COLOR_BLUE);
    m_controlState = CONTROL_SELECT_SENT;
}

void CApplicationLayer::ExecuteControl() {
    if (!m_link.MaySend()) {
        Refuse(CommandKind::Execute, "链路尚未建立，遥控指令未下发");
        return;
    }
    if (m_controlState.load() != CONTROL_SELECT_CONFIRMED) {
        Refuse(CommandKind::Execute, "请先预置成功后再执行");
        return;
    }
    uint8_t asdu[kMaxCommandAsdu];
    const size_t n = EncodeCommand(m_link.Layout(), Target(0), m_control, CommandStep::Execute,
                                   platform::LocalTime(), asdu);
    if (!SendCommand(asdu, n, CommandWord(m_control.ti) + "执行")) return;
    PostOutput(m_control.ti == C_SC_NA_1 ? Format("发送遥控执行: 点号=%d, 值=%d", m_control.address,
                                                  static_cast<int>(m_control.value))
                                         : CommandSentText(m_control, "执行"),
               COLOR_BLUE);
    // After this Selected() is false, so a later cancel sends no deactivation.
    m_controlState = CONTROL_EXECUTE_SENT;
}

// Checks neither link nor state; CancelControl does that first. The pending flag is raised only
// when the deactivation was written, since otherwise no confirmation will come, and m_control is
// left in place for LinkDown to name.
void CApplicationLayer::Deselect() {
    uint8_t asdu[kMaxCommandAsdu];
    const size_t n = EncodeCommand(m_link.Layout(), Target(0), m_control, CommandStep::Deactivate,
                                   platform::LocalTime(), asdu);
    if (SendCommand(asdu, n, CommandWord(m_control.ti) + "撤销")) m_bDeactivationPending = true;
}

void CApplicationLayer::CancelControl() {
    // A select exists from its sending until it is executed, refused,
    // terminated, deselected or timed out; only such a select is deselected.
    if (m_link.MaySend() && Selected()) Deselect();
    m_controlState = CONTROL_IDLE;  // cancelled, deselected at the device or not
    PostOutput(CancelledText(m_control.ti), COLOR_BLUE);
}

// Closed during a select takes the full cancel, with its deactivation and output line. Any other
// end only frees the state and sends or posts nothing.
void CApplicationLayer::EndControlWait(IOrvoMaster::ControlWaitEnd how) {
    if (how == IOrvoMaster::ControlWaitEnd::Closed && Selected()) {
        CancelControl();
        return;
    }
    // A time-out, or an execute nobody waits for any more: a new select may
    // start. A select that timed out no longer exists: nothing is left to deselect.
    m_controlState = CONTROL_IDLE;
}

// Goes at once, as an execute without a select, so the remote control state is neither checked nor
// changed.
void CApplicationLayer::Setpoint(int32_t address, float value) {
    const int addressBytes = m_link.Layout().objectAddressBytes;
    if (!m_link.MaySend()) {
        Refuse(CommandKind::Setpoint, "链路尚未建立，遥调指令未下发");
        return;
    }
    if (!FitsField(address, addressBytes)) {
        Refuse(CommandKind::Setpoint, AddressOutOfRangeText("遥调", address, addressBytes));
        return;
    }
    if (!SetpointFits(value)) {
        Refuse(CommandKind::Setpoint, SetpointOutOfRangeText(value));
        return;
    }
    uint8_t asdu[kMaxCommandAsdu];
    const size_t n = EncodeShortFloatSetpoint(
        m_link.Layout(), Target(static_cast<uint32_t>(address)), CommandStep::Execute, value, asdu);
    if (!SendCommand(asdu, n, "遥调指令")) return;
    m_setpoint = CommandSpec{C_SE_NC_1, address, static_cast<double>(value), 0};
    PostOutput(Format("发送遥调: 点号=%d, 值=%.3f", address, static_cast<double>(value)),
               COLOR_BLUE);
}

// Returns the text of the first fault found, or an empty string when the command may go. The link
// comes first and the value last, so the operator sees one reason even when several apply.
std::string CApplicationLayer::CommandFault(const CommandSpec& spec, CommandMode mode) const {
    const int addressBytes = m_link.Layout().objectAddressBytes;
    if (!m_link.MaySend()) return LinkDownText(spec.ti);
    if (!m_profile.available(spec.ti)) return TypeUnavailableText(spec.ti, m_profile.name);
    if (mode == CommandMode::Select && !IsSelectable(spec.ti)) {
        return Format("%s不能预置，命令未下发", CommandTypeName(spec.ti));
    }
    // A remote control sent at once takes the sequence as a select does.
    const CommandKind kind = CommandOf(spec, mode);
    // Other kinds, such as a setpoint sent at once, pass while a sequence is running.
    if ((kind == CommandKind::Select || kind == CommandKind::Execute) &&
        m_controlState.load() != CONTROL_IDLE) {
        return "遥控状态忙,请稍后重试";
    }
    if (!FitsField(spec.address, addressBytes)) {
        return AddressOutOfRangeText(CommandWord(spec.ti).c_str(), spec.address, addressBytes);
    }
    return CommandValueFault(spec);
}

// The checks come before the encoding, and every state change after the write, so a refused or
// unwritten command leaves m_control, m_setpoint and the test counter as they were.
void CApplicationLayer::IssueCommand(const CommandSpec& asked, CommandMode mode) {
    CommandSpec spec = asked;
    // Where the protocol has only the time-tagged test command, that one
    // goes: the counter and the time of sending.
    if (spec.ti == C_TS_NA_1 && !m_profile.available(C_TS_NA_1) && m_profile.available(C_TS_TA_1)) {
        // Swapped before CommandFault, which would refuse the untimed type as unavailable.
        spec.ti = C_TS_TA_1;
    }
    if (spec.ti == C_TS_TA_1) spec.value = m_nTestCounter;
    if (const std::string fault = CommandFault(spec, mode); !fault.empty()) {
        Refuse(spec, mode, fault);
        return;
    }
    const CommandKind kind = CommandOf(spec, mode);
    const CommandStep step =
        kind == CommandKind::Select ? CommandStep::Select : CommandStep::Execute;
    uint8_t asdu[kMaxCommandAsdu];
    // A time-tagged command carries the time it is sent at.
    const size_t n =
        EncodeCommand(m_link.Layout(), Target(0), spec, step, platform::LocalTime(), asdu);
    const char* stepWord = kind == CommandKind::Select    ? "预置"
                           : kind == CommandKind::Execute ? "执行"
                                                          : "";
    if (!SendCommand(asdu, n, CommandWord(spec.ti) + stepWord, &spec, mode)) return;
    PostOutput(CommandSentText(spec, stepWord), COLOR_BLUE);
    if (kind == CommandKind::Select || kind == CommandKind::Execute) {
        // A select and a remote control sent at once share m_control; the state tells them apart.
        // The return keeps either from reaching m_setpoint.
        m_control = spec;
        m_controlState = kind == CommandKind::Select ? CONTROL_SELECT_SENT : CONTROL_EXECUTE_SENT;
        return;
    }
    if (kind == CommandKind::Setpoint) m_setpoint = spec;
    // Advanced only after a write, so a failed send uses the same number again. The 16-bit counter
    // goes from 65535 back to 0.
    if (spec.ti == C_TS_TA_1) ++m_nTestCounter;
}

void CApplicationLayer::LinkDown() {
    // Taken and reset in one step. A second call for the same link then finds idle and no pending
    // deactivation, and reports nothing.
    const int32_t state = m_controlState.exchange(CONTROL_IDLE);
    CommandKind step = CommandKind::None;
    if (state == CONTROL_SELECT_SENT || state == CONTROL_SELECT_CONFIRMED) {
        step = CommandKind::Select;
    } else if (state == CONTROL_EXECUTE_SENT) {
        step = CommandKind::Execute;
    } else if (m_bDeactivationPending) {
        // Looked at only when no sequence is running: if a new select followed the cancel, the
        // event names that select, the command m_control now holds.
        step = CommandKind::Cancel;
    }
    // Nothing of the old link's select is sent on the next: no execute, and
    // no deactivation of a select the device has forgotten.
    m_bDeactivationPending = false;
    m_sent.Forget();
    // Commands outside the sequence, such as an interrogation, are forgotten above without a
    // Dropped event.
    if (step == CommandKind::None) return;
    const CommandEvent dropped = DroppedCommandEvent(m_control, step, m_profile.linkWord);
    PostOutput(dropped.reason, COLOR_RED);
    PostEvent(dropped);
}

}  // namespace orvo
