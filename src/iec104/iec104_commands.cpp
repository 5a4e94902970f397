// The IEC 104 master's commands: each is one I-frame built under MasterLock,
// so the GUI thread and the master thread never interleave sequence numbers
// or frames on the connection.

#include <cstring>
#include <mutex>

#include "iec104/iec104_frame.h"
#include "iec104/iec104_thread.h"
#include "iec60870/asdu_types.h"
#include "iec60870/command_checks.h"
#include "iec60870/time_tags.h"
#include "platform/local_time.h"
#include "runtime/records.h"
#include "runtime/trace.h"

namespace orvo {

using namespace iec104;
using namespace iec60870;

namespace {

// Data unit identifier and object address of a command ASDU; returns the size so far.
size_t CommandHeader(uint8_t* asdu, uint8_t ti, int32_t commonAddress, uint32_t ioa,
                     uint8_t cot = COT_ACTIVATION) {
    asdu[0] = ti;
    asdu[1] = 0x01;
    asdu[2] = cot;
    asdu[3] = 0x00;
    PutU16(&asdu[4], static_cast<uint32_t>(commonAddress) & 0xFFFF);
    PutU24(&asdu[6], ioa & 0xFFFFFF);
    return 9;
}

}  // namespace

void CIec104Thread::GeneralInterrogation() {
    TraceScope scope("CIec104Thread::GeneralInterrogation");
    CommandLock lock(*this);
    if (m_nLinkState != LINK_ACTIVE) return;
    uint8_t asdu[10];
    size_t n = CommandHeader(asdu, C_IC_NA_1, m_params.pubAddr, 0);
    asdu[n++] = QOI_STATION;
    if (SendIFrame(asdu, n)) {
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
    CommandLock lock(*this);
    if (m_nLinkState != LINK_ACTIVE) return;
    uint8_t asdu[10];
    size_t n = CommandHeader(asdu, C_CI_NA_1, m_params.pubAddr, 0);
    asdu[n++] = static_cast<uint8_t>(m_params.pollingKwhQoi & 0xFF);
    if (SendIFrame(asdu, n)) {
        PostOutputText(Format("发送电能召唤命令, QOI=%d", m_params.pollingKwhQoi), COLOR_BLUE);
    }
}

void CIec104Thread::ClockSync() {
    TraceScope scope("CIec104Thread::ClockSync");
    CommandLock lock(*this);
    if (m_nLinkState != LINK_ACTIVE) return;
    platform::LocalTimeValue t = platform::LocalTime();
    uint8_t asdu[16];
    size_t n = CommandHeader(asdu, C_CS_NA_1, m_params.pubAddr, 0);
    EncodeCp56Time2a(t, &asdu[n]);
    n += kCp56Size;
    if (SendIFrame(asdu, n)) {
        platform::LocalTimeValue a = platform::LocalTime();
        PostOutputText(Format("发送对时命令: %04d-%02d-%02d %02d:%02d:%02d.%03d", a.year, a.month,
                              a.day, a.hour, a.minute, a.second, a.millisecond),
                       COLOR_BLUE);
    }
}

void CIec104Thread::RefuseCommand(uint32_t dialogMessage, const std::string& reason) {
    PostOutputText(reason, COLOR_RED);
    const DialogHandle& dialog =
        dialogMessage == WM_SETPOINT_RESULT ? SetpointDialog : ControlDialog;
    dialog.PostNotSent(dialogMessage, ControlState, reason);
}

void CIec104Thread::SelectControl(int32_t address, int32_t value) {
    TraceScope scope("CIec104Thread::SelectControl");
    CommandLock lock(*this);
    if (m_nLinkState != LINK_ACTIVE) {
        RefuseCommand(WM_CONTROL_RESULT, "链路尚未建立，遥控指令未下发");
        return;
    }
    if (ControlState != CONTROL_IDLE) {
        RefuseCommand(WM_CONTROL_RESULT, "遥控状态忙,请稍后重试");
        return;
    }
    if (!FitsField(address, kIec104AddressBytes)) {
        RefuseCommand(WM_CONTROL_RESULT,
                      AddressOutOfRangeText("遥控预置", address, kIec104AddressBytes));
        return;
    }
    m_nYkPoint = address;
    m_nYkValue = static_cast<uint8_t>(value);
    uint8_t asdu[10];
    size_t n = CommandHeader(asdu, C_SC_NA_1, m_params.pubAddr, static_cast<uint32_t>(address));
    asdu[n++] = static_cast<uint8_t>(0x80 + (m_nYkValue & 1));
    if (SendIFrame(asdu, n)) {
        PostOutputText(Format("发送遥控预置: 点号=%d, 值=%d", address, m_nYkValue), COLOR_BLUE);
        ControlState = CONTROL_SELECT_SENT;
        m_bSelectHeld = true;
    }
}

void CIec104Thread::ExecuteControl() {
    TraceScope scope("CIec104Thread::ExecuteControl");
    CommandLock lock(*this);
    if (m_nLinkState != LINK_ACTIVE) {
        RefuseCommand(WM_CONTROL_RESULT, "链路尚未建立，遥控指令未下发");
        return;
    }
    if (ControlState != CONTROL_SELECT_CONFIRMED) {
        RefuseCommand(WM_CONTROL_RESULT, "请先预置成功后再执行");
        return;
    }
    uint8_t asdu[10];
    size_t n = CommandHeader(asdu, C_SC_NA_1, m_params.pubAddr, static_cast<uint32_t>(m_nYkPoint));
    asdu[n++] = static_cast<uint8_t>(m_nYkValue & 1);
    if (SendIFrame(asdu, n)) {
        PostOutputText(Format("发送遥控执行: 点号=%d, 值=%d", m_nYkPoint, m_nYkValue), COLOR_BLUE);
        ControlState = CONTROL_EXECUTE_SENT;
        m_bSelectHeld = false;  // the execution ends the selection
    }
}

void CIec104Thread::DeselectHeld() {
    uint8_t asdu[10];
    size_t n = CommandHeader(asdu, C_SC_NA_1, m_params.pubAddr, static_cast<uint32_t>(m_nYkPoint),
                             COT_DEACTIVATION);
    asdu[n++] = static_cast<uint8_t>(0x80 + (m_nYkValue & 1));
    if (SendIFrame(asdu, n)) m_bDeactivationPending = true;
    m_bSelectHeld = false;
}

void CIec104Thread::CancelControl() {
    TraceScope scope("CIec104Thread::CancelControl");
    CommandLock lock(*this);
    // A pending or confirmed select holds the point at the device, even one the
    // dialog stopped waiting for: deselect it there too, or the device stays
    // selected after the operator gave up.
    if (m_nLinkState == LINK_ACTIVE && m_bSelectHeld) DeselectHeld();
    ControlState = CONTROL_IDLE;
    PostOutputText("遥控已取消", COLOR_BLUE);
}

void CIec104Thread::EndControlWait(ControlWaitEnd how) {
    TraceScope scope("CIec104Thread::EndControlWait");
    CommandLock lock(*this);
    const int32_t state = ControlState;
    const bool selected =
        m_bSelectHeld || state == CONTROL_SELECT_SENT || state == CONTROL_SELECT_CONFIRMED;
    if (how == ControlWaitEnd::Closed && selected) {
        if (m_nLinkState == LINK_ACTIVE && m_bSelectHeld) DeselectHeld();
        ControlState = CONTROL_IDLE;
        PostOutputText("遥控已取消", COLOR_BLUE);
        return;
    }
    // A time-out, or an execute nobody waits for any more: a new select may start.
    ControlState = CONTROL_IDLE;
}

void CIec104Thread::Setpoint(int32_t address, float value) {
    TraceScope scope("CIec104Thread::Setpoint");
    CommandLock lock(*this);
    if (m_nLinkState != LINK_ACTIVE) {
        RefuseCommand(WM_SETPOINT_RESULT, "链路尚未建立，遥调指令未下发");
        return;
    }
    if (!FitsField(address, kIec104AddressBytes)) {
        RefuseCommand(WM_SETPOINT_RESULT,
                      AddressOutOfRangeText("遥调", address, kIec104AddressBytes));
        return;
    }
    if (!SetpointFits(value)) {
        RefuseCommand(WM_SETPOINT_RESULT, SetpointOutOfRangeText(value));
        return;
    }
    m_nYtPoint = address;
    m_fYtValue = value;
    uint8_t asdu[14];
    size_t n = CommandHeader(asdu, C_SE_NC_1, m_params.pubAddr, static_cast<uint32_t>(address));
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    PutU16(&asdu[n], bits & 0xFFFF);
    PutU16(&asdu[n + 2], bits >> 16);
    n += 4;
    asdu[n++] = 0x00;  // QOS
    if (SendIFrame(asdu, n)) {
        PostOutputText(Format("发送遥调: 点号=%d, 值=%.3f", address, static_cast<double>(value)),
                       COLOR_BLUE);
    }
}

}  // namespace orvo
