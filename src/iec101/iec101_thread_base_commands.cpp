// The operator's commands of CIec101ThreadBase: each builds its information
// object with the shared command encoders, sends it in a variable frame and
// reports it as a command event; what the master refuses itself is a red line,
// a result to the open dialog and a NotSent event.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "iec101/iec101_thread_base.h"
#include "iec60870/asdu_types.h"
#include "iec60870/command_checks.h"
#include "iec60870/command_encoding.h"
#include "iec60870/command_events.h"
#include "iec60870/time_tags.h"
#include "platform/text_format.h"
#include "runtime/records.h"

namespace orvo {

using namespace iec60870;
using platform::Format;

namespace {

constexpr const char* kControlLinkDown = "链路尚未建立，遥控指令未下发";

}  // namespace

AsduLayout CIec101ThreadBase::Layout() const {
    return AsduLayout{m_params.cotLen, m_params.pubAddrLen, kIec101AddressBytes};
}

int CIec101ThreadBase::SendCommand(int ti, int cause, const uint8_t* info, int infoLength) {
    const int sent = SendVariableFrame(ti, cause, info, infoLength);
    if (sent < 0) return sent;
    // The event reads the ASDU as the frame carries it.
    uint8_t unit[kMaxCommandAsdu + 8];
    CommandTarget target;
    target.originator = static_cast<uint8_t>(m_params.sourAddr & 0xFF);
    target.commonAddress = static_cast<uint32_t>(m_params.pubAddr);
    const AsduLayout layout = Layout();
    size_t n = EncodeDataUnitIdentifier(layout, static_cast<uint8_t>(ti),
                                        static_cast<uint8_t>(cause), target, unit);
    const size_t room = sizeof unit - n;
    const size_t take = infoLength > 0 ? std::min(room, static_cast<size_t>(infoLength)) : 0;
    if (take > 0) std::memcpy(unit + n, info, take);
    CommandEvent event;
    if (DecodeCommandAsdu(layout, unit, n + take, CommandDirection::Sent, event)) {
        m_sent.Record(event);
        PostCommandEvent(event);
    }
    return sent;
}

void CIec101ThreadBase::RecordSentFrame(const uint8_t* frame, int length) {
    Iec101Asdu asdu;
    if (length < 6 || frame[0] != 0x68 || !ParseVariableFrame(frame, length, asdu)) return;
    CommandEvent event;
    if (asdu.unitLength > 0 &&
        DecodeCommandAsdu(Layout(), asdu.unit, static_cast<size_t>(asdu.unitLength),
                          CommandDirection::Sent, event)) {
        m_sent.Record(event);
    }
}

bool CIec101ThreadBase::TakeAnswer(CommandEvent& answer) {
    if (m_sent.Accepts(answer)) return true;
    PostOutputText(answer.reason, COLOR_RED);
    PostCommandEvent(answer);
    return false;
}

void CIec101ThreadBase::EndCommandsWithLink() {
    const CommandKind step = EndControlWithLink(false, m_bDeactivationPending);
    // Nothing of the old link's select is sent on the next: no execute, and
    // no deactivation of a select the device has forgotten.
    m_bDeactivationPending = false;
    m_sent.Forget();
    if (step == CommandKind::None) return;
    const CommandEvent dropped = DroppedCommandEvent(m_control, step, "链路");
    PostOutputText(dropped.reason, COLOR_RED);
    PostCommandEvent(dropped);
}

int CIec101ThreadBase::SendGeneralInterrogation() {
    const uint8_t info[] = {0x00, 0x00, QOI_STATION};
    return SendCommand(C_IC_NA_1, COT_ACTIVATION, info, sizeof info);
}

int CIec101ThreadBase::SendCounterInterrogation() {
    const uint8_t info[] = {0x00, 0x00, static_cast<uint8_t>(m_params.pollingKwhQoi & 0xFF)};
    return SendCommand(C_CI_NA_1, COT_ACTIVATION, info, sizeof info);
}

void CIec101ThreadBase::CounterInterrogation() {
    if (Defer([this] { CounterInterrogation(); })) return;
    if (m_link.linkUp) SendCounterInterrogation();
}

void CIec101ThreadBase::PeriodicInterrogation() {
    m_link.interrogationTimer = 0;
    PostOutputText("定时启动总召指令", COLOR_BLUE);
    SendGeneralInterrogation();
}

namespace {
// A command that could not be written was not sent; saying so keeps the
// operator from waiting for a confirmation that cannot come.
std::string SendFailureText(const std::string& command) {
    return ::orvo::SendFailureText("串口", command);
}
}  // namespace

void CIec101ThreadBase::GeneralInterrogation() {
    if (Defer([this] { GeneralInterrogation(); })) return;
    if (!m_link.linkUp) {
        RefuseCommand(CommandKind::Interrogation, "链路尚未建立，总召指令未下发");
        return;
    }
    if (SendGeneralInterrogation() < 0) {
        RefuseCommand(CommandKind::Interrogation, SendFailureText("总召指令"));
        return;
    }
    m_link.interrogationTimer = 0;
    PostOutputText("发送总召指令", COLOR_BLUE);
}

void CIec101ThreadBase::ClockSync() {
    if (Defer([this] { ClockSync(); })) return;
    if (!m_link.linkUp) {
        RefuseCommand(CommandKind::ClockSync, "链路尚未建立，对时指令未下发");
        return;
    }
    uint8_t info[9] = {0x00, 0x00};
    EncodeCp56Time2a(platform::LocalTime(), info + 2);
    if (SendCommand(C_CS_NA_1, COT_ACTIVATION, info, sizeof info) < 0) {
        RefuseCommand(CommandKind::ClockSync, SendFailureText("对时命令"));
        return;
    }
    platform::LocalTimeValue t = platform::LocalTime();
    PostOutputText(Format("发送对时命令: %04d-%02d-%02d %02d:%02d:%02d.%03d", t.year, t.month,
                          t.day, t.hour, t.minute, t.second, t.millisecond),
                   COLOR_BLUE);
}

void CIec101ThreadBase::RefuseCommand(CommandKind command, const std::string& reason) {
    PostOutputText(reason, COLOR_RED);
    PostCommandEvent(NotSentEvent(command, reason));
}

void CIec101ThreadBase::SelectControl(int32_t address, int32_t value) {
    if (Defer([=, this] { SelectControl(address, value); })) return;
    if (!m_link.linkUp) {
        RefuseCommand(CommandKind::Select, kControlLinkDown);
        return;
    }
    if (ControlState.load() != CONTROL_IDLE) {
        RefuseCommand(CommandKind::Select, "遥控状态忙,请稍后重试");
        return;
    }
    if (!FitsField(address, kIec101AddressBytes)) {
        RefuseCommand(CommandKind::Select,
                      AddressOutOfRangeText("遥控预置", address, kIec101AddressBytes));
        return;
    }
    const uint8_t bit = static_cast<uint8_t>(value & 0x01);
    uint8_t info[kMaxCommandAsdu];
    const int n = static_cast<int>(EncodeSingleCommandObject(
        kIec101AddressBytes, static_cast<uint32_t>(address), CommandStep::Select, bit != 0, info));
    if (SendCommand(C_SC_NA_1, CommandCause(CommandStep::Select), info, n) < 0) {
        RefuseCommand(CommandKind::Select, SendFailureText("遥控预置"));
        return;
    }
    m_nControlAddress = address;
    m_nControlValue = bit;
    m_control = CommandSpec{C_SC_NA_1, address, static_cast<double>(bit), 0};
    PostOutputText(Format("发送遥控预置: 点号=%d, 值=%d", address, bit), COLOR_BLUE);
    ControlState = CONTROL_SELECT_SENT;
}

void CIec101ThreadBase::ExecuteControl() {
    if (Defer([this] { ExecuteControl(); })) return;
    if (!m_link.linkUp) {
        RefuseCommand(CommandKind::Execute, kControlLinkDown);
        return;
    }
    if (ControlState.load() != CONTROL_SELECT_CONFIRMED) {
        RefuseCommand(CommandKind::Execute, "请先预置成功后再执行");
        return;
    }
    uint8_t info[kMaxCommandAsdu];
    const int n = static_cast<int>(EncodeCommandObject(
        kIec101AddressBytes, m_control, CommandStep::Execute, platform::LocalTime(), info));
    if (SendCommand(m_control.ti, CommandCause(CommandStep::Execute), info, n) < 0) {
        RefuseCommand(CommandKind::Execute,
                      SendFailureText((CommandWord(m_control.ti) + "执行").c_str()));
        return;
    }
    PostOutputText(m_control.ti == C_SC_NA_1
                       ? Format("发送遥控执行: 点号=%d, 值=%d", m_nControlAddress, m_nControlValue)
                       : CommandSentText(m_control, "执行"),
                   COLOR_BLUE);
    ControlState = CONTROL_EXECUTE_SENT;
}

void CIec101ThreadBase::CancelHeld() {
    // A select exists from its sending until it is executed, refused,
    // terminated, deselected or timed out; only such a select is deselected.
    const int32_t state = ControlState.load();
    if (m_link.linkUp && (state == CONTROL_SELECT_SENT || state == CONTROL_SELECT_CONFIRMED)) {
        uint8_t info[kMaxCommandAsdu];
        const int n = static_cast<int>(EncodeCommandObject(
            kIec101AddressBytes, m_control, CommandStep::Deactivate, platform::LocalTime(), info));
        if (SendCommand(m_control.ti, CommandCause(CommandStep::Deactivate), info, n) < 0) {
            PostOutputText(SendFailureText((CommandWord(m_control.ti) + "撤销").c_str()),
                           COLOR_RED);
        } else {
            m_bDeactivationPending = true;
        }
    }
    ControlState = CONTROL_IDLE;
    PostOutputText(CancelledText(m_control.ti), COLOR_BLUE);
}

void CIec101ThreadBase::CancelControl() {
    if (Defer([this] { CancelControl(); })) return;
    CancelHeld();
}

void CIec101ThreadBase::EndControlWait(ControlWaitEnd how) {
    if (Defer([=, this] { EndControlWait(how); })) return;
    const int32_t state = ControlState.load();
    if (how == ControlWaitEnd::Closed &&
        (state == CONTROL_SELECT_SENT || state == CONTROL_SELECT_CONFIRMED)) {
        CancelHeld();
        return;
    }
    // A time-out, or an execute nobody waits for any more: a new select may start.
    ControlState = CONTROL_IDLE;
}

void CIec101ThreadBase::Setpoint(int32_t address, float value) {
    if (Defer([=, this] { Setpoint(address, value); })) return;
    if (!m_link.linkUp) {
        RefuseCommand(CommandKind::Setpoint, "链路尚未建立，遥调指令未下发");
        return;
    }
    if (!FitsField(address, kIec101AddressBytes)) {
        RefuseCommand(CommandKind::Setpoint,
                      AddressOutOfRangeText("遥调", address, kIec101AddressBytes));
        return;
    }
    if (!SetpointFits(value)) {
        RefuseCommand(CommandKind::Setpoint, SetpointOutOfRangeText(value));
        return;
    }
    uint8_t info[kMaxCommandAsdu];
    const int n = static_cast<int>(EncodeShortFloatSetpointObject(
        kIec101AddressBytes, static_cast<uint32_t>(address), CommandStep::Execute, value, info));
    if (SendCommand(C_SE_NC_1, CommandCause(CommandStep::Execute), info, n) < 0) {
        RefuseCommand(CommandKind::Setpoint, SendFailureText("遥调指令"));
        return;
    }
    m_nSetpointAddress = address;
    m_fSetpointValue = value;
    PostOutputText(Format("发送遥调: 点号=%d, 值=%.3f", address, static_cast<double>(value)),
                   COLOR_BLUE);
}

void CIec101ThreadBase::RefuseCommand(const CommandSpec& spec, CommandMode mode,
                                      const std::string& reason) {
    PostOutputText(reason, COLOR_RED);
    PostCommandEvent(NotSentEvent(spec, mode, reason));
}

void CIec101ThreadBase::IssueCommand(const CommandSpec& spec, CommandMode mode) {
    if (Defer([=, this] { IssueCommand(spec, mode); })) return;
    const CommandKind kind = CommandOf(spec, mode);
    const bool sequence = kind == CommandKind::Select || kind == CommandKind::Execute;
    std::string fault;
    if (!m_link.linkUp) {
        fault = LinkDownText(spec.ti);
    } else if (!OnIec101(spec.ti)) {
        fault = TypeUnavailableText(spec.ti, "IEC 101");
    } else if (mode == CommandMode::Select && !IsSelectable(spec.ti)) {
        fault = Format("%s不能预置，命令未下发", CommandTypeName(spec.ti));
    } else if (sequence && ControlState.load() != CONTROL_IDLE) {
        // A remote control sent at once takes the sequence as a select does.
        fault = "遥控状态忙,请稍后重试";
    } else if (!FitsField(spec.address, kIec101AddressBytes)) {
        fault =
            AddressOutOfRangeText(CommandWord(spec.ti).c_str(), spec.address, kIec101AddressBytes);
    } else {
        fault = CommandValueFault(spec);
    }
    if (!fault.empty()) {
        RefuseCommand(spec, mode, fault);
        return;
    }
    const CommandStep step =
        kind == CommandKind::Select ? CommandStep::Select : CommandStep::Execute;
    const char* stepWord = kind == CommandKind::Select    ? "预置"
                           : kind == CommandKind::Execute ? "执行"
                                                          : "";
    uint8_t info[kMaxCommandAsdu];
    const int n = static_cast<int>(
        EncodeCommandObject(kIec101AddressBytes, spec, step, platform::LocalTime(), info));
    if (SendCommand(spec.ti, CommandCause(spec.ti, step), info, n) < 0) {
        RefuseCommand(spec, mode, SendFailureText((CommandWord(spec.ti) + stepWord).c_str()));
        return;
    }
    PostOutputText(CommandSentText(spec, stepWord), COLOR_BLUE);
    if (sequence) {
        m_control = spec;
        m_nControlAddress = spec.address;
        m_nControlValue = static_cast<uint8_t>(spec.value);
        ControlState = kind == CommandKind::Select ? CONTROL_SELECT_SENT : CONTROL_EXECUTE_SENT;
    } else if (kind == CommandKind::Setpoint) {
        m_nSetpointAddress = spec.address;
        m_fSetpointValue = static_cast<float>(spec.value);
    }
}

}  // namespace orvo
