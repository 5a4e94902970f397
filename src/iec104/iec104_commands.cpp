// The IEC 104 master's commands: each is one I-frame, built on the master's
// own thread (an operation called from elsewhere queues itself there), so
// sequence numbers and frames on the connection have one writer.

#include <mutex>

#include "iec104/iec104_frame.h"
#include "iec104/iec104_thread.h"
#include "iec60870/asdu_types.h"
#include "iec60870/command_checks.h"
#include "iec60870/command_encoding.h"
#include "iec60870/command_events.h"
#include "iec60870/time_tags.h"
#include "platform/local_time.h"
#include "runtime/records.h"
#include "runtime/trace.h"

namespace orvo {

using namespace iec104;
using namespace iec60870;

namespace {

CommandTarget Target(int32_t commonAddress, uint32_t ioa) {
    CommandTarget t;
    t.commonAddress = static_cast<uint32_t>(commonAddress) & 0xFFFF;
    t.objectAddress = ioa & 0xFFFFFF;
    return t;
}

}  // namespace

bool CIec104Thread::SendCommand(const uint8_t* asdu, size_t size, const std::string& what) {
    CommandEvent event;
    const bool decoded =
        DecodeCommandAsdu(kIec104Layout, asdu, size, CommandDirection::Sent, event);
    if (!SendIFrame(asdu, size)) {
        // Checked and built, yet not written: it ends here, aloud, rather
        // than leaving the operator to wait for an answer that cannot come.
        RefuseCommand(decoded ? event.command : CommandKind::None, SendFailureText("", what));
        return false;
    }
    if (decoded) {
        m_sent.Record(event);
        PostCommandEvent(event);
    }
    return true;
}

void CIec104Thread::RecordSentCommand(const uint8_t* asdu, size_t size) {
    CommandEvent event;
    if (DecodeCommandAsdu(kIec104Layout, asdu, size, CommandDirection::Sent, event)) {
        m_sent.Record(event);
    }
}

void CIec104Thread::GeneralInterrogation() {
    TraceScope scope("CIec104Thread::GeneralInterrogation");
    if (Defer([this] { GeneralInterrogation(); })) return;
    if (m_nLinkState != LINK_ACTIVE) {
        RefuseCommand(CommandKind::Interrogation, "链路尚未建立，总召指令未下发");
        return;
    }
    uint8_t asdu[kMaxCommandAsdu];
    const size_t n = EncodeQualifierCommand(
        kIec104Layout, C_IC_NA_1, Target(m_params.pubAddr, 0).commonAddress, QOI_STATION, asdu);
    if (SendCommand(asdu, n, "总召指令")) {
        PostOutputText("发送总召命令", COLOR_BLUE);
        m_tLastGi = Now();
        m_bGiSent = true;
        m_bKwhPending = false;
        // Whoever sent it, this is the connection's first interrogation: no
        // fallback after it.
        m_bFirstGiDone = true;
        m_bEndInitWait = false;
    }
}

void CIec104Thread::CounterInterrogation() {
    TraceScope scope("CIec104Thread::CounterInterrogation");
    if (Defer([this] { CounterInterrogation(); })) return;
    if (m_nLinkState != LINK_ACTIVE) return;
    uint8_t asdu[kMaxCommandAsdu];
    const size_t n =
        EncodeQualifierCommand(kIec104Layout, C_CI_NA_1, Target(m_params.pubAddr, 0).commonAddress,
                               static_cast<uint8_t>(m_params.pollingKwhQoi & 0xFF), asdu);
    if (SendCommand(asdu, n, "电能召唤命令")) {
        PostOutputText(Format("发送电能召唤命令, QOI=%d", m_params.pollingKwhQoi), COLOR_BLUE);
    }
}

void CIec104Thread::ClockSync() {
    TraceScope scope("CIec104Thread::ClockSync");
    if (Defer([this] { ClockSync(); })) return;
    if (m_nLinkState != LINK_ACTIVE) {
        RefuseCommand(CommandKind::ClockSync, "链路尚未建立，对时指令未下发");
        return;
    }
    platform::LocalTimeValue t = platform::LocalTime();
    uint8_t asdu[kMaxCommandAsdu];
    size_t n = EncodeDataUnitIdentifier(kIec104Layout, C_CS_NA_1, COT_ACTIVATION,
                                        Target(m_params.pubAddr, 0), asdu);
    n += EncodeObjectAddress(kIec104Layout.objectAddressBytes, 0, asdu + n);
    EncodeCp56Time2a(t, &asdu[n]);
    n += kCp56Size;
    if (SendCommand(asdu, n, "对时命令")) {
        platform::LocalTimeValue a = platform::LocalTime();
        PostOutputText(Format("发送对时命令: %04d-%02d-%02d %02d:%02d:%02d.%03d", a.year, a.month,
                              a.day, a.hour, a.minute, a.second, a.millisecond),
                       COLOR_BLUE);
    }
}

void CIec104Thread::RefuseCommand(CommandKind command, const std::string& reason) {
    PostOutputText(reason, COLOR_RED);
    PostCommandEvent(NotSentEvent(command, reason));
}

void CIec104Thread::SelectControl(int32_t address, int32_t value) {
    TraceScope scope("CIec104Thread::SelectControl");
    if (Defer([=, this] { SelectControl(address, value); })) return;
    if (m_nLinkState != LINK_ACTIVE) {
        RefuseCommand(CommandKind::Select, "链路尚未建立，遥控指令未下发");
        return;
    }
    if (ControlState != CONTROL_IDLE) {
        RefuseCommand(CommandKind::Select, "遥控状态忙,请稍后重试");
        return;
    }
    if (!FitsField(address, kIec104AddressBytes)) {
        RefuseCommand(CommandKind::Select,
                      AddressOutOfRangeText("遥控预置", address, kIec104AddressBytes));
        return;
    }
    m_nYkPoint = address;
    m_nYkValue = static_cast<uint8_t>(value & 1);  // the state sent is the one shown
    m_control = CommandSpec{C_SC_NA_1, address, static_cast<double>(m_nYkValue), 0};
    uint8_t asdu[kMaxCommandAsdu];
    const size_t n =
        EncodeSingleCommand(kIec104Layout, Target(m_params.pubAddr, static_cast<uint32_t>(address)),
                            CommandStep::Select, (m_nYkValue & 1) != 0, asdu);
    if (SendCommand(asdu, n, "遥控预置")) {
        PostOutputText(Format("发送遥控预置: 点号=%d, 值=%d", address, m_nYkValue), COLOR_BLUE);
        ControlState = CONTROL_SELECT_SENT;
        m_bSelectHeld = true;
    }
}

void CIec104Thread::ExecuteControl() {
    TraceScope scope("CIec104Thread::ExecuteControl");
    if (Defer([this] { ExecuteControl(); })) return;
    if (m_nLinkState != LINK_ACTIVE) {
        RefuseCommand(CommandKind::Execute, "链路尚未建立，遥控指令未下发");
        return;
    }
    if (ControlState != CONTROL_SELECT_CONFIRMED) {
        RefuseCommand(CommandKind::Execute, "请先预置成功后再执行");
        return;
    }
    uint8_t asdu[kMaxCommandAsdu];
    const size_t n = EncodeCommand(kIec104Layout, Target(m_params.pubAddr, 0), m_control,
                                   CommandStep::Execute, platform::LocalTime(), asdu);
    if (SendCommand(asdu, n, CommandWord(m_control.ti) + "执行")) {
        PostOutputText(m_control.ti == C_SC_NA_1
                           ? Format("发送遥控执行: 点号=%d, 值=%d", m_nYkPoint, m_nYkValue)
                           : CommandSentText(m_control, "执行"),
                       COLOR_BLUE);
        ControlState = CONTROL_EXECUTE_SENT;
        m_bSelectHeld = false;  // the execution ends the selection
    }
}

void CIec104Thread::DeselectHeld() {
    uint8_t asdu[kMaxCommandAsdu];
    const size_t n = EncodeCommand(kIec104Layout, Target(m_params.pubAddr, 0), m_control,
                                   CommandStep::Deactivate, platform::LocalTime(), asdu);
    if (SendCommand(asdu, n, CommandWord(m_control.ti) + "撤销")) m_bDeactivationPending = true;
    m_bSelectHeld = false;
}

void CIec104Thread::CancelControl() {
    TraceScope scope("CIec104Thread::CancelControl");
    if (Defer([this] { CancelControl(); })) return;
    // A select exists from its sending until it is executed, refused,
    // terminated, deselected or timed out; only such a select is deselected.
    if (m_nLinkState == LINK_ACTIVE && m_bSelectHeld) DeselectHeld();
    m_bSelectHeld = false;  // cancelled, deselected at the device or not
    ControlState = CONTROL_IDLE;
    PostOutputText(CancelledText(m_control.ti), COLOR_BLUE);
}

void CIec104Thread::EndControlWait(ControlWaitEnd how) {
    TraceScope scope("CIec104Thread::EndControlWait");
    if (Defer([=, this] { EndControlWait(how); })) return;
    const int32_t state = ControlState;
    const bool selected =
        m_bSelectHeld || state == CONTROL_SELECT_SENT || state == CONTROL_SELECT_CONFIRMED;
    if (how == ControlWaitEnd::Closed && selected) {
        if (m_nLinkState == LINK_ACTIVE && m_bSelectHeld) DeselectHeld();
        m_bSelectHeld = false;
        ControlState = CONTROL_IDLE;
        PostOutputText(CancelledText(m_control.ti), COLOR_BLUE);
        return;
    }
    // A time-out, or an execute nobody waits for any more: a new select may
    // start. A select that timed out no longer exists: nothing is left to deselect.
    if (how == ControlWaitEnd::TimedOut) m_bSelectHeld = false;
    ControlState = CONTROL_IDLE;
}

void CIec104Thread::Setpoint(int32_t address, float value) {
    TraceScope scope("CIec104Thread::Setpoint");
    if (Defer([=, this] { Setpoint(address, value); })) return;
    if (m_nLinkState != LINK_ACTIVE) {
        RefuseCommand(CommandKind::Setpoint, "链路尚未建立，遥调指令未下发");
        return;
    }
    if (!FitsField(address, kIec104AddressBytes)) {
        RefuseCommand(CommandKind::Setpoint,
                      AddressOutOfRangeText("遥调", address, kIec104AddressBytes));
        return;
    }
    if (!SetpointFits(value)) {
        RefuseCommand(CommandKind::Setpoint, SetpointOutOfRangeText(value));
        return;
    }
    m_nYtPoint = address;
    m_fYtValue = value;
    uint8_t asdu[kMaxCommandAsdu];
    const size_t n = EncodeShortFloatSetpoint(
        kIec104Layout, Target(m_params.pubAddr, static_cast<uint32_t>(address)),
        CommandStep::Execute, value, asdu);
    if (SendCommand(asdu, n, "遥调指令")) {
        PostOutputText(Format("发送遥调: 点号=%d, 值=%.3f", address, static_cast<double>(value)),
                       COLOR_BLUE);
    }
}

void CIec104Thread::RefuseCommand(const CommandSpec& spec, CommandMode mode,
                                  const std::string& reason) {
    PostOutputText(reason, COLOR_RED);
    PostCommandEvent(NotSentEvent(spec, mode, reason));
}

std::string CIec104Thread::CommandFault(const CommandSpec& spec, CommandMode mode) const {
    if (m_nLinkState != LINK_ACTIVE) return LinkDownText(spec.ti);
    if (!OnIec104(spec.ti)) return TypeUnavailableText(spec.ti, "IEC 104");
    if (mode == CommandMode::Select && !IsSelectable(spec.ti)) {
        return Format("%s不能预置，命令未下发", CommandTypeName(spec.ti));
    }
    // A remote control sent at once takes the sequence as a select does.
    const CommandKind kind = CommandOf(spec, mode);
    if ((kind == CommandKind::Select || kind == CommandKind::Execute) &&
        ControlState != CONTROL_IDLE) {
        return "遥控状态忙,请稍后重试";
    }
    if (!FitsField(spec.address, kIec104AddressBytes)) {
        return AddressOutOfRangeText(CommandWord(spec.ti).c_str(), spec.address,
                                     kIec104AddressBytes);
    }
    return CommandValueFault(spec);
}

void CIec104Thread::IssueCommand(const CommandSpec& asked, CommandMode mode) {
    TraceScope scope("CIec104Thread::IssueCommand");
    if (Defer([=, this] { IssueCommand(asked, mode); })) return;
    CommandSpec spec = asked;
    // The test command of 104 is 107: the counter and the time of sending.
    if (spec.ti == C_TS_NA_1) spec.ti = C_TS_TA_1;
    if (spec.ti == C_TS_TA_1) spec.value = m_nTestCounter;
    if (const std::string fault = CommandFault(spec, mode); !fault.empty()) {
        RefuseCommand(spec, mode, fault);
        return;
    }
    const CommandKind kind = CommandOf(spec, mode);
    const CommandStep step =
        kind == CommandKind::Select ? CommandStep::Select : CommandStep::Execute;
    uint8_t asdu[kMaxCommandAsdu];
    // A time-tagged command carries the time it is sent at.
    const size_t n = EncodeCommand(kIec104Layout, Target(m_params.pubAddr, 0), spec, step,
                                   platform::LocalTime(), asdu);
    const char* stepWord = kind == CommandKind::Select    ? "预置"
                           : kind == CommandKind::Execute ? "执行"
                                                          : "";
    if (!SendCommand(asdu, n, CommandWord(spec.ti) + stepWord)) return;
    PostOutputText(CommandSentText(spec, stepWord), COLOR_BLUE);
    if (kind == CommandKind::Select || kind == CommandKind::Execute) {
        m_control = spec;
        m_nYkPoint = spec.address;
        m_nYkValue = static_cast<uint8_t>(spec.value);
        ControlState = kind == CommandKind::Select ? CONTROL_SELECT_SENT : CONTROL_EXECUTE_SENT;
        m_bSelectHeld = kind == CommandKind::Select;
        return;
    }
    m_direct = spec;
    if (kind == CommandKind::Setpoint) {
        m_nYtPoint = spec.address;
        m_fYtValue = static_cast<float>(spec.value);
    }
    if (spec.ti == C_TS_TA_1) ++m_nTestCounter;
}

}  // namespace orvo
