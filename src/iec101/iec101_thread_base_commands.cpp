// The operator's commands of CIec101ThreadBase: each queues itself on the
// master's thread and calls the application layer there, whose ASDUs go out
// in variable frames. What is the link's own (the interrogation timer) stays
// here.

#include <string>

#include "iec101/iec101_thread_base.h"
#include "iec60870/asdu_types.h"
#include "iec60870/command_checks.h"
#include "iec60870/command_encoding.h"
#include "runtime/records.h"

namespace orvo {

using namespace iec60870;

AsduLayout CIec101ThreadBase::Layout() const {
    return AsduLayout{m_params.cotLen, m_params.pubAddrLen, kIec101AddressBytes};
}

CApplicationLayer::Profile CIec101ThreadBase::ApplicationProfile() {
    CApplicationLayer::Profile p;
    p.available = OnIec101;
    p.name = "IEC 101";
    // 101 objects carry a two-octet address; a time-tagged ASDU with SQ = 1
    // is read as one address and its elements, like any other.
    p.objects = ObjectLayout{kIec101AddressBytes, false};
    p.accounts = CApplicationLayer::Profile::Accounts::Iec101;
    p.linkWord = "链路";
    return p;
}

AsduSendResult CIec101ThreadBase::SendAsdu(const uint8_t* asdu, size_t size) {
    // The frame builds its data unit identifier from the parameters, as the
    // layer did: only the type, the cause and the objects are handed on.
    const size_t header = static_cast<size_t>(2 + m_params.cotLen + m_params.pubAddrLen);
    if (size < header) return {false, "串口"};
    const int sent =
        SendVariableFrame(asdu[0], asdu[2], asdu + header, static_cast<int>(size - header));
    return {sent >= 0, "串口"};
}

bool CIec101ThreadBase::MaySend() const {
    return m_link.linkUp;
}

CommandTarget CIec101ThreadBase::Station() const {
    CommandTarget target;
    target.originator = static_cast<uint8_t>(m_params.sourAddr & 0xFF);
    target.commonAddress = static_cast<uint32_t>(m_params.pubAddr);
    return target;
}

void CIec101ThreadBase::RecordSentFrame(const uint8_t* frame, int length) {
    Iec101Asdu asdu;
    if (length < 6 || frame[0] != 0x68 || !ParseVariableFrame(frame, length, asdu)) return;
    if (asdu.unitLength > 0) m_app.RecordSent(asdu.unit, static_cast<size_t>(asdu.unitLength));
}

void CIec101ThreadBase::EndCommandsWithLink() {
    m_app.LinkDown();
}

int CIec101ThreadBase::SendGeneralInterrogation() {
    return m_app.GeneralInterrogation() ? 0 : -1;
}

int CIec101ThreadBase::SendCounterInterrogation() {
    return m_app.CounterInterrogation(static_cast<uint8_t>(m_params.pollingKwhQoi & 0xFF)) ? 0 : -1;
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

void CIec101ThreadBase::GeneralInterrogation() {
    if (Defer([this] { GeneralInterrogation(); })) return;
    if (!m_app.GeneralInterrogation()) return;
    m_link.interrogationTimer = 0;
    PostOutputText("发送总召指令", COLOR_BLUE);
}

void CIec101ThreadBase::ClockSync() {
    if (Defer([this] { ClockSync(); })) return;
    m_app.ClockSync();
}

void CIec101ThreadBase::SelectControl(int32_t address, int32_t value) {
    if (Defer([=, this] { SelectControl(address, value); })) return;
    m_app.SelectControl(address, value);
}

void CIec101ThreadBase::ExecuteControl() {
    if (Defer([this] { ExecuteControl(); })) return;
    m_app.ExecuteControl();
}

void CIec101ThreadBase::CancelControl() {
    if (Defer([this] { CancelControl(); })) return;
    m_app.CancelControl();
}

void CIec101ThreadBase::EndControlWait(ControlWaitEnd how) {
    if (Defer([=, this] { EndControlWait(how); })) return;
    m_app.EndControlWait(how);
}

void CIec101ThreadBase::Setpoint(int32_t address, float value) {
    if (Defer([=, this] { Setpoint(address, value); })) return;
    m_app.Setpoint(address, value);
}

void CIec101ThreadBase::IssueCommand(const CommandSpec& spec, CommandMode mode) {
    if (Defer([=, this] { IssueCommand(spec, mode); })) return;
    m_app.IssueCommand(spec, mode);
}

}  // namespace orvo
