// The IEC 104 master's commands: each queues itself on the master's own
// thread and calls the application layer there, so sequence numbers and
// frames on the connection have one writer. What is the link's own (the
// interrogation timers) stays here.

#include "iec104/iec104_frame.h"
#include "iec104/iec104_thread.h"
#include "runtime/records.h"
#include "runtime/trace.h"

namespace orvo {

using namespace iec104;

void CIec104Thread::RecordSentCommand(const uint8_t* asdu, size_t size) {
    m_app.RecordSent(asdu, size);
}

void CIec104Thread::EndCommandsWithConnection() {
    m_app.LinkDown();
}

void CIec104Thread::GeneralInterrogation() {
    TraceScope scope("CIec104Thread::GeneralInterrogation");
    if (Defer([this] { GeneralInterrogation(); })) return;
    if (!m_app.GeneralInterrogation()) return;
    PostOutputText("发送总召命令", COLOR_BLUE);
    m_gi.tLastGi = Now();
    m_gi.giSent = true;
    m_gi.kwhPending = false;
    // Whoever sent it, this is the connection's first interrogation: no
    // fallback after it.
    m_gi.firstGiDone = true;
    m_gi.endInitWait = false;
}

void CIec104Thread::CounterInterrogation() {
    TraceScope scope("CIec104Thread::CounterInterrogation");
    if (Defer([this] { CounterInterrogation(); })) return;
    if (m_nLinkState != LINK_ACTIVE) return;
    if (m_app.CounterInterrogation(static_cast<uint8_t>(m_params.pollingKwhQoi & 0xFF))) {
        PostOutputText(Format("发送电能召唤命令, QOI=%d", m_params.pollingKwhQoi), COLOR_BLUE);
    }
}

void CIec104Thread::ClockSync() {
    TraceScope scope("CIec104Thread::ClockSync");
    if (Defer([this] { ClockSync(); })) return;
    m_app.ClockSync();
}

void CIec104Thread::SelectControl(int32_t address, int32_t value) {
    TraceScope scope("CIec104Thread::SelectControl");
    if (Defer([=, this] { SelectControl(address, value); })) return;
    m_app.SelectControl(address, value);
}

void CIec104Thread::ExecuteControl() {
    TraceScope scope("CIec104Thread::ExecuteControl");
    if (Defer([this] { ExecuteControl(); })) return;
    m_app.ExecuteControl();
}

void CIec104Thread::CancelControl() {
    TraceScope scope("CIec104Thread::CancelControl");
    if (Defer([this] { CancelControl(); })) return;
    m_app.CancelControl();
}

void CIec104Thread::EndControlWait(ControlWaitEnd how) {
    TraceScope scope("CIec104Thread::EndControlWait");
    if (Defer([=, this] { EndControlWait(how); })) return;
    m_app.EndControlWait(how);
}

void CIec104Thread::Setpoint(int32_t address, float value) {
    TraceScope scope("CIec104Thread::Setpoint");
    if (Defer([=, this] { Setpoint(address, value); })) return;
    m_app.Setpoint(address, value);
}

void CIec104Thread::IssueCommand(const CommandSpec& spec, CommandMode mode) {
    TraceScope scope("CIec104Thread::IssueCommand");
    if (Defer([=, this] { IssueCommand(spec, mode); })) return;
    m_app.IssueCommand(spec, mode);
}

}  // namespace orvo
