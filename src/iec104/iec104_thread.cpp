#include "iec104/iec104_thread.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>

#include "iec104/iec104_frame.h"
#include "iec60870/frame_class.h"
#include "platform/error_text.h"
#include "platform/local_time.h"
#include "runtime/config_mgr.h"
#include "runtime/frame_log.h"
#include "runtime/records.h"
#include "runtime/trace.h"

namespace orvo {

using namespace iec104;

namespace {

constexpr const char* kNeverActivated =
    "connected, but the device never confirmed STARTDT: the link was never activated";

bool Exceeds(uint32_t now, uint32_t since, int64_t limitMs) {
    return static_cast<int64_t>(platform::TicksSince(now, since)) > limitMs;
}

}  // namespace

// ---- socket notifications: forwarded to the thread, on the thread ----

void CIec104Socket::OnConnect(int error) {
    if (error == 0) m_bConnected = true;
    m_pThread->HandleConnect(error);
}

void CIec104Socket::OnTlsHandshake() {
    m_pThread->HandleTlsHandshake();
}

void CIec104Socket::OnReceive(int) {
    m_pThread->HandleReceive();
}

void CIec104Socket::OnClose(int error) {
    m_bConnected = false;
    m_pThread->HandleClose(error);
}

void CIec104Socket::OnSend(int) {
    m_pThread->HandleWritable();
}

// ---- lifecycle ----

CIec104Thread::CIec104Thread() : m_loop(*this) {
    TraceScope scope("CIec104Thread::CIec104Thread");
    SetParams(Iec104Params{});
    m_strRemoteAddr = "127.0.0.1";
}

CIec104Thread::~CIec104Thread() {
    TraceScope scope("CIec104Thread::~CIec104Thread");
    EndLoopBeforeDestruction();
    m_pSocket.reset();
}

void CIec104Thread::SetParams(const Iec104Params& params) {
    m_params = params;
    m_strRemoteAddr = params.remoteAddr;
    YxBase = params.yxBase;
    YcBase = params.ycBase;
    YmBase = params.ymBase;
    YkBase = params.ykBase;
    YtBase = params.ytBase;
}

void CIec104Thread::OnAbandoned() {
    Sink()->End();
}

bool CIec104Thread::InitInstance() {
    TraceScope scope("CIec104Thread::InitInstance");
    PostOutputText("104线程启动...", COLOR_BLUE);
    ResetLink();
    if (!CreateSocket()) {
        PostOutputText("创建Socket失败!", COLOR_RED);
        return false;
    }
    StartConnect(false);
    return CThread::InitInstance();
}

int CIec104Thread::ExitInstance() {
    TraceScope scope("CIec104Thread::ExitInstance");
    PostOutputText("104线程退出.", COLOR_BLUE);
    if (m_pSocket && m_pSocket->m_bConnected && m_nLinkState == LINK_ACTIVE) StopDataTransfer();
    if (m_pSocket) {
        if (m_pSocket->m_bConnected) m_pSocket->ShutDown();
        RecordClosed();
        m_pSocket->Close();
        m_pSocket.reset();
    }
    return CThread::ExitInstance();
}

bool CIec104Thread::CreateSocket() {
    if (m_pSocket) m_pSocket->Close();
    m_pSocket = std::make_unique<CIec104Socket>(m_loop, this);
    return m_pSocket->Create();
}

void CIec104Thread::StartConnect(bool reconnect) {
    m_nLinkState = LINK_CONNECTING;
    m_tLastConnect = Now();
    if (reconnect) {
        Stats().OnReconnect();
        ++m_nRetries;
    }
    const char* text = reconnect ? "重新连接 %s:%d ..." : "正在连接 %s:%d ...";
    PostOutputText(Format(text, m_strRemoteAddr.c_str(), m_params.remotePort), COLOR_BLUE);
    if (!AttachTls()) {
        m_nLinkState = LINK_DISCONNECTED;
        return;
    }
    int port = m_params.remotePort;
    int error = (port < 0 || port > 65535)
                    ? EINVAL
                    : m_pSocket->Connect(m_strRemoteAddr, static_cast<uint16_t>(port));
    if (error != 0) {
        // Refused at once (or an address that cannot be used): retry t0 later.
        ConnectFailed(error);
    }
}

void CIec104Thread::ResetLink() {
    m_nVS = 0;
    m_nVR = 0;
    m_nAckedVS = 0;
    m_nUnackedRecv = 0;
    m_tUnackedRecv = 0;
    m_nLinkState = LINK_DISCONNECTED;
    ControlState = CONTROL_IDLE;
    m_nRecvLen = 0;
    m_pendingSend.clear();
    DropWaitingIFrames();
    m_sentTimes.clear();
    m_bStopped = false;
    m_bStopDtPending = false;
    m_tLastSend = m_tLastRecv = Now();
    m_tLastGi = 0;
    m_bGiSent = false;
    m_tGiTerminated = 0;
    m_bGiTerminated = false;
    m_bKwhPending = false;
    m_bTestPending = false;
    m_tTestSent = 0;
    m_bEndInitWait = false;
    m_tEndInitWait = 0;
    m_bFirstGiDone = false;
}

void CIec104Thread::DropConnection() {
    // Every caller drops the link for a fault of the protocol.
    m_linkFault = LinkFault::Protocol;
    EndCommandsWithConnection();
    m_nLinkState = LINK_DISCONNECTED;
    m_tLastConnect = Now();
    RecordClosed();
    if (m_pSocket) {
        m_pSocket->m_bConnected = false;
        m_pSocket->Close();
    }
    DropWaitingIFrames();
}

void CIec104Thread::DropWaitingIFrames() {
    if (m_waitingIFrames.empty()) return;
    PostOutputText(
        Format("连接已断开，%d 帧等待发送的I帧未发送", static_cast<int>(m_waitingIFrames.size())),
        COLOR_RED);
    m_waitingIFrames.clear();
}

void CIec104Thread::StopDataTransfer() {
    // The device confirms STOPDT only once its I-frames are acknowledged.
    if (m_nUnackedRecv > 0) SendAcknowledgement();
    if (!SendU(U_STOPDT_ACT)) return;
    PostParseText("发送 STOPDT_ACT", COLOR_BLACK);
    m_bStopDtPending = true;
    // The loop no longer runs: wait here, briefly, for the confirmation and
    // handle what arrives before it.
    using SteadyClock = std::chrono::steady_clock;
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(kStopDtWaitMs);
    while (m_bStopDtPending && m_pSocket && m_pSocket->m_bConnected) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
        if (left.count() <= 0) break;
        pollfd p{m_pSocket->Handle(),
                 static_cast<short>(POLLIN | (m_pendingSend.empty() ? 0 : POLLOUT)), 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        if (p.revents & POLLOUT) HandleWritable();
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            if (HandleReceive() <= 0) break;  // closed by the device
            FrameReceived();
            if (m_nUnackedRecv > 0) SendAcknowledgement();
        }
    }
    if (m_bStopDtPending) {
        PostOutputText("未收到 STOPDT_CON，关闭连接", COLOR_RED);
        m_bStopDtPending = false;
    }
}

// ---- socket events ----

void CIec104Thread::HandleConnect(int error) {
    if (error == 0) {
        m_nLinkState = LINK_CONNECTED;
        m_tLastRecv = m_tLastSend = Now();
        m_bEndInitWait = false;
        m_bFirstGiDone = false;
        RecordConnected();
        PostParseText(Format("连接成功! %s:%d", m_strRemoteAddr.c_str(), m_params.remotePort),
                      COLOR_BLACK);
        ReportTlsUp();
        return;
    }
    if (error == platform::AsyncSocket::kTlsFailed) {
        // The handshake's own line; the reconnect follows t0 later as after any failed connect.
        ReportTlsFailure();
        m_nLinkState = LINK_DISCONNECTED;
        m_tLastConnect = Now();
        m_pSocket->Close();  // the device's connection slot is free at once
        return;
    }
    ConnectFailed(error);
}

void CIec104Thread::HandleTlsHandshake() {
    // Nothing is said yet: the device may still refuse our certificate.
    m_tTlsHandshake = Now();
}

void CIec104Thread::ConnectFailed(int error) {
    PostOutputText("连接失败, 错误码: " + platform::ErrorCodeText(error), COLOR_RED);
    m_nLinkState = LINK_DISCONNECTED;
    m_tLastConnect = Now();
    const std::string where = m_strRemoteAddr + ":" + std::to_string(m_params.remotePort);
    m_linkFault = error == ECONNREFUSED ? LinkFault::Refused : LinkFault::Failed;
    m_nLinkErrno = error;
    if (error == ECONNREFUSED) {
        m_strLinkProblem = "the connection to " + where + " was refused";
    } else {
        m_strLinkProblem =
            "the connection to " + where + " failed: " + platform::ErrorCodeText(error);
    }
}

ssize_t CIec104Thread::HandleReceive() {
    if (!m_pSocket) return -1;
    // Read no more than fits: what stays in the socket is read on the next turn,
    // after Poll has framed the buffer, so no buffered byte is ever thrown away
    // for lack of room.
    int room = kRecvBufferSize - m_nRecvLen;
    if (room <= 0) {
        m_nRecvLen = 0;  // cannot happen with frames of at most 255 bytes; keep reading
        room = kRecvBufferSize;
    }
    ssize_t n = m_pSocket->Receive(m_recvBuf + m_nRecvLen, static_cast<size_t>(room));
    if (n > 0) {
        RecordReceived(m_recvBuf + m_nRecvLen, n);
        m_nRecvLen += static_cast<int32_t>(n);
    }
    return n;
}

void CIec104Thread::HandleClose(int error) {
    if (error == platform::AsyncSocket::kTlsFailed) {
        ReportTlsFailure();
    } else if (error == 0) {
        PostOutputText("连接已被设备关闭", COLOR_RED);
    } else {
        PostOutputText("连接断开, 错误码: " + platform::ErrorCodeText(error), COLOR_RED);
    }
    if (error != platform::AsyncSocket::kTlsFailed) {
        m_linkFault = error == 0 ? LinkFault::Closed : LinkFault::Failed;
        m_nLinkErrno = error;
        m_strLinkProblem = error == 0 ? "the device closed the connection"
                                      : "the connection broke: " + platform::ErrorCodeText(error);
    }
    m_tLastConnect = Now();
    RecordClosed();
    EndCommandsWithConnection();
    ResetLink();
    if (m_pSocket) m_pSocket->Close();
}

void CIec104Thread::HandleWritable() {
    if (!m_pSocket || m_pendingSend.empty()) {
        if (m_pSocket) m_pSocket->RequestWriteNotify(false);
        return;
    }
    ssize_t n = m_pSocket->Send(m_pendingSend.data(), m_pendingSend.size());
    RecordSent(m_pendingSend.data(), n);
    if (n > 0) m_pendingSend.erase(m_pendingSend.begin(), m_pendingSend.begin() + n);
    if (m_pendingSend.empty()) m_pSocket->RequestWriteNotify(false);
}

// ---- sending ----

bool CIec104Thread::SendFrame(const uint8_t* data, size_t size) {
    if (!m_pSocket || !m_pSocket->m_bConnected) return false;
    // Earlier bytes still wait for the socket: this frame queues behind them,
    // in order, unless they are already too many (then it is not sent at all).
    if (!m_pendingSend.empty() && m_pendingSend.size() + size > kMaxPendingSend) {
        PostParseText("发送失败, 错误码: " + platform::ErrorCodeText(EWOULDBLOCK), COLOR_RED);
        return false;
    }
    PostFrameText(FrameLogLine(true, data, size), COLOR_BLUE);
    Stats().CountFrameSent(iec60870::ClassifyApdu(data, size), size, Now());
    if (!m_pendingSend.empty()) {
        m_pendingSend.insert(m_pendingSend.end(), data, data + size);
        m_tLastSend = Now();
        return true;
    }
    ssize_t n = m_pSocket->Send(data, size);
    RecordSent(data, n);
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        PostParseText("发送失败, 错误码: " + platform::ErrorCodeText(errno), COLOR_RED);
        return false;
    }
    if (n < 0) n = 0;
    if (static_cast<size_t>(n) < size) {
        // A partial send would cut the frame in the stream: keep the rest for later.
        m_pendingSend.assign(data + n, data + size);
        m_pSocket->RequestWriteNotify(true);
    }
    m_tLastSend = Now();
    return true;
}

bool CIec104Thread::SendU(uint8_t function) {
    std::vector<uint8_t> frame = BuildUFrame(function);
    return SendFrame(frame.data(), frame.size());
}

void CIec104Thread::SendAcknowledgement() {
    std::vector<uint8_t> frame = BuildSFrame(m_nVR);
    if (SendFrame(frame.data(), frame.size())) m_nUnackedRecv = 0;
}

bool CIec104Thread::SendIFrame(const uint8_t* asdu, size_t size) {
    if (m_bStopped || m_bStopDtPending) return false;  // data transfer stopped
    if (m_waitingIFrames.empty() && UnackedSent() < m_params.k) return TransmitIFrame(asdu, size);
    // k I-frames wait for their acknowledgement: this one goes out after the
    // ones already waiting, as the device acknowledges.
    if (m_waitingIFrames.size() >= kMaxWaitingIFrames) {
        PostOutputText(Format("等待确认后发送的I帧已达 %d 帧，本帧未发送",
                              static_cast<int>(kMaxWaitingIFrames)),
                       COLOR_RED);
        return false;
    }
    m_waitingIFrames.emplace_back(asdu, asdu + size);
    PostParseText(Format("未确认的I帧已达 k=%d，本帧等待对方确认后发送", m_params.k), COLOR_BLACK);
    return true;
}

bool CIec104Thread::TransmitIFrame(const uint8_t* asdu, size_t size) {
    std::vector<uint8_t> frame = BuildIFrame(m_nVS, m_nVR, asdu, size);
    // A frame not written takes no sequence number: the next one must carry it.
    if (!SendFrame(frame.data(), frame.size())) return false;
    ++m_nVS;
    m_sentTimes.push_back(Now());
    m_nUnackedRecv = 0;  // its N(R) acknowledges every I-frame received
    return true;
}

void CIec104Thread::SendWaitingIFrames() {
    while (!m_waitingIFrames.empty() && UnackedSent() < m_params.k && m_nLinkState == LINK_ACTIVE &&
           !m_bStopped && !m_bStopDtPending) {
        const std::vector<uint8_t> asdu = std::move(m_waitingIFrames.front());
        m_waitingIFrames.pop_front();
        TransmitIFrame(asdu.data(), asdu.size());
    }
}

// ---- the loop ----

void CIec104Thread::Poll() {
    FrameReceived();
    // Decrypted bytes that did not fit the buffer wait inside the TLS layer,
    // where the descriptor no longer signals them.
    while (m_pSocket && m_pSocket->m_bConnected && m_pSocket->Pending() && HandleReceive() > 0) {
        FrameReceived();
    }
    RunStateMachine();
    TickStats(Now(), LinkSnapshot{m_nLinkState == LINK_ACTIVE, LinkProblem(), TlsStatus(),
                                  LinkRetryState(), Now()});
}

CIec104Thread::Deadline CIec104Thread::DeadlineOf(LinkDeadline which, uint32_t now) const {
    const auto seconds = [](int32_t s) { return int64_t{s} * 1000; };
    // At once: passed as soon as it is armed.
    const auto atOnce = [now](bool armed) { return Deadline{armed, now, -1}; };
    switch (which) {
        case DUE_RECONNECT:
            return {m_nLinkState == LINK_DISCONNECTED, m_tLastConnect, seconds(m_params.t0)};
        case DUE_CONNECT:
            return {m_nLinkState == LINK_CONNECTING, m_tLastConnect, seconds(m_params.t0)};
        case DUE_TLS_VERDICT:
            return {m_nLinkState == LINK_CONNECTING && m_pSocket && m_pSocket->AwaitsTlsVerdict(),
                    m_tTlsHandshake, kTlsVerdictWaitMs};
        case DUE_STARTDT:
            return atOnce(m_nLinkState == LINK_CONNECTED);
        case DUE_STARTDT_CON:
            return {m_nLinkState == LINK_STARTING, m_tStartDtSent, seconds(m_params.t1)};
        default:
            break;
    }
    if (m_nLinkState != LINK_ACTIVE) return {};
    // A frame stamped after `now` (none is, so far) ends no silence yet.
    const bool heard = static_cast<int32_t>(now - m_tLastRecv) >= 0;
    switch (which) {
        case DUE_T1:
            return {!m_sentTimes.empty(), m_sentTimes.empty() ? 0 : m_sentTimes.front(),
                    seconds(m_params.t1)};
        case DUE_TEST:
            return {heard && !m_bTestPending, m_tLastRecv, seconds(m_params.t3)};
        case DUE_TEST_CON:
            return {m_bTestPending, m_tTestSent, seconds(m_params.t2)};
        case DUE_SILENCE:
            return {heard, m_tLastRecv, kSilenceLimitMs};
        case DUE_ACK_W:
            return atOnce(m_nUnackedRecv >= m_params.w);
        case DUE_ACK:
            // 0 s: at once.
            return {m_nUnackedRecv > 0, m_tUnackedRecv,
                    m_params.t2Ack > 0 ? seconds(m_params.t2Ack) : -1};
        case DUE_TLS_REKEY:
            return {TlsRekeyArmed(), m_tTlsKeyed, seconds(m_params.tlsRekeyS)};
        case DUE_FIRST_GI:
            return {m_bEndInitWait && !m_bFirstGiDone, m_tEndInitWait, kEndOfInitWaitMs - 1};
        case DUE_PERIODIC_GI:
            return {m_params.pollingInterval > 0 && m_bGiSent, m_tLastGi,
                    seconds(m_params.pollingInterval)};
        case DUE_COUNTER_GI:
            return {m_bKwhPending && m_bGiTerminated, m_tGiTerminated,
                    seconds(m_params.pollingKwhInterval)};
        default:
            return {};
    }
}

bool CIec104Thread::Passed(LinkDeadline which, uint32_t now) const {
    const Deadline d = DeadlineOf(which, now);
    return d.armed && Exceeds(now, d.since, d.limitMs);
}

void CIec104Thread::RunStateMachine() {
    const uint32_t now = Now();
    switch (m_nLinkState) {
        case LINK_DISCONNECTED:
            if (Passed(DUE_RECONNECT, now)) {
                ResetLink();
                if (!CreateSocket()) {
                    PostOutputText("创建Socket失败!", COLOR_RED);
                    m_tLastConnect = now;
                    return;
                }
                StartConnect(true);
            }
            return;
        case LINK_CONNECTING:
            if (Passed(DUE_CONNECT, now)) {
                PostOutputText("连接超时!", COLOR_RED);
                m_linkFault = LinkFault::TimedOut;
                m_strLinkProblem = "the connection to " + m_strRemoteAddr + ":" +
                                   std::to_string(m_params.remotePort) + " timed out";
                m_nLinkState = LINK_DISCONNECTED;
                m_tLastConnect = now;
            } else if (Passed(DUE_TLS_VERDICT, now)) {
                m_pSocket->ConfirmTls();  // connected from here on
            }
            return;
        case LINK_CONNECTED:
            if (Passed(DUE_STARTDT, now) && SendU(U_STARTDT_ACT)) {
                PostParseText("发送 STARTDT_ACT", COLOR_BLACK);
                m_nLinkState = LINK_STARTING;
                m_tStartDtSent = now;
            }
            return;
        case LINK_STARTING:
            if (Passed(DUE_STARTDT_CON, now)) {
                PostOutputText("等待STARTDT_CON超时!", COLOR_RED);
                Stats().OnT1Timeout();
                m_strLinkProblem = kNeverActivated;
                DropConnection();
            }
            return;
        case LINK_ACTIVE:
            break;
        default:
            return;
    }

    if (Passed(DUE_T1, now)) {
        PostOutputText("T1超时，发送的I帧未被确认，断开重连...", COLOR_RED);
        Stats().OnT1Timeout();
        m_strLinkProblem = "the device did not acknowledge I-frames within t1";
        DropConnection();
        return;
    }
    if (Passed(DUE_TEST, now) && SendU(U_TESTFR_ACT)) {
        Stats().CountT3Test();
        PostParseText("发送 TESTFR_ACT", COLOR_BLACK);
        m_bTestPending = true;
        m_tTestSent = now;
    }
    if (Passed(DUE_TEST_CON, now)) {
        PostOutputText("T2超时，TESTFR_CON未收到，断开重连...", COLOR_RED);
        Stats().OnT2Timeout();
        DropConnection();
        return;
    }
    if (Passed(DUE_SILENCE, now)) {
        PostOutputText("60秒无数据接收，断开重连...", COLOR_RED);
        DropConnection();
        return;
    }
    // After w I-frames, or t2_ack after the oldest of fewer: the device
    // closes the connection when t1 passes without an acknowledgement.
    if (Passed(DUE_ACK_W, now) || Passed(DUE_ACK, now)) SendAcknowledgement();
    if (Passed(DUE_TLS_REKEY, now)) Rekey(now);
    // One interrogation per turn: the one just sent is stamped a little later
    // than `now`, which the periodic one must not read as long ago.
    if (Passed(DUE_FIRST_GI, now)) {
        PostOutputText(Format("等待从站初始化结束报文已满%d秒，兜底下发首次总招指令",
                              static_cast<int>(kEndOfInitWaitMs / 1000)),
                       COLOR_BLUE);
        GeneralInterrogation();
        m_bEndInitWait = false;
        m_bFirstGiDone = true;
    } else if (Passed(DUE_PERIODIC_GI, now)) {
        PostOutputText("定时启动总招指令", COLOR_BLUE);
        GeneralInterrogation();
    }
    if (Passed(DUE_COUNTER_GI, now)) {
        m_bKwhPending = false;
        CounterInterrogation();
    }
}

int CIec104Thread::MsUntilDue() {
    const uint32_t now = Now();
    int64_t soonest = -1;
    for (int i = 0; i < DUE_COUNT; ++i) {
        const Deadline d = DeadlineOf(static_cast<LinkDeadline>(i), now);
        if (!d.armed) continue;
        // Exceeds is strict: a limit is passed one millisecond after it ends.
        const int64_t left =
            d.limitMs + 1 - static_cast<int64_t>(platform::TicksSince(now, d.since));
        const int64_t wait = left < 0 ? 0 : left;
        if (soonest < 0 || wait < soonest) soonest = wait;
    }
    return static_cast<int>(std::min<int64_t>(soonest, INT32_MAX));
}

// ---- snapshots ----

uint16_t CIec104Thread::GetSendSeq() {
    return m_nVS;
}

uint16_t CIec104Thread::GetRecvSeq() {
    return m_nVR;
}

std::string CIec104Thread::LinkProblem() {
    if (m_nLinkState == LINK_CONNECTED || m_nLinkState == LINK_STARTING) return kNeverActivated;
    if (m_strLinkProblem.empty() && m_nLinkState == LINK_CONNECTING) {
        return "the connection to " + m_strRemoteAddr + ":" + std::to_string(m_params.remotePort) +
               " did not complete";
    }
    return m_strLinkProblem;
}

LinkRetry CIec104Thread::LinkRetryState() const {
    LinkRetry retry;
    retry.fault = m_linkFault;
    retry.errorCode = m_nLinkErrno;
    // Up, or nothing has failed yet: the first connect is no retry.
    if (m_nLinkState == LINK_ACTIVE || (m_linkFault == LinkFault::None && m_nRetries == 0))
        return retry;
    if (m_nLinkState == LINK_DISCONNECTED) {
        // The next reconnect is due t0 after the last connect or drop.
        retry.attempt = m_nRetries + 1;
        const uint32_t waited = Now() - m_tLastConnect;
        const uint32_t t0 = static_cast<uint32_t>(m_params.t0) * 1000u;
        retry.waitMs = waited < t0 ? t0 - waited : 0;
    } else {
        retry.attempt = m_nRetries;  // under way (0: the first connect)
    }
    return retry;
}

int32_t CIec104Thread::GetBufferedBytes() {
    return m_nRecvLen;
}

int32_t CIec104Thread::GetUnackedSent() {
    return UnackedSent();
}

size_t CIec104Thread::GetWaitingIFrames() {
    return m_waitingIFrames.size();
}

uint64_t CIec104Thread::GetDroppedNoiseBytes() {
    return m_nNoiseBytes;
}

}  // namespace orvo
