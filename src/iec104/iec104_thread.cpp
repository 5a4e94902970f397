/*
 * Runs the master's connection on one loop: socket notices and expired deadlines move
 * m_nLinkState, while m_link keeps the sequence numbers and the protocol's timers. On each turn
 * Poll frames the received bytes, lets RunStateMachine act on what is due and then reports
 * statistics. Received bytes enter the link's buffer through HandleReceive and come back as link
 * events and ASDUs; outgoing frames leave through SendFrame, with m_pendingSend holding what the
 * socket has not yet taken. A failed or broken connection leaves LINK_DISCONNECTED and a stamp in
 * m_tLastConnect, from which the next attempt is timed.
 */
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

// Used both while STARTDT_CON is awaited (LinkProblem) and after that wait has failed
// (LinkFaulted), so the reported reason stays the same across the drop.
constexpr const char* kNeverActivated =
    "connected, but the device never confirmed STARTDT: the link was never activated";

iec104::ApciLinkParams LinkParamsOf(const Iec104Params& p) {
    iec104::ApciLinkParams link;
    link.k = p.k;
    link.w = p.w;
    link.t1 = p.t1;
    link.t2 = p.t2;
    link.t3 = p.t3;
    link.t2Ack = p.t2Ack;
    return link;
}

// Milliseconds in 64 bits, because the polling intervals have no upper limit: 3000000 s gives
// 3000000000 ms, more than an int32_t holds.
int64_t Seconds(int32_t s) {
    return int64_t{s} * 1000;
}

}  // namespace

// ---- socket notifications: forwarded to the thread, on the thread ----

void CIec104Socket::OnConnect(int error) {
    // Set before the thread is told, since SendFrame refuses everything while this is false and
    // the link may send as soon as it hears of the connection.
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
    // The loop works with this object's members and overrides, so it has to end while the object
    // is still whole; the socket, which refers to m_loop and to this thread, goes next.
    EndLoopBeforeDestruction();
    m_pSocket.reset();
}

// m_link takes its own set of k, w and timers here, and the address and base addresses are copied
// too. Changing m_params alone would leave those copies behind.
void CIec104Thread::SetParams(const Iec104Params& params) {
    m_params = params;
    m_link.SetParams(LinkParamsOf(params));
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

// Only a socket that cannot be created stops the thread from starting. A first connect that fails
// does not: it leaves LINK_DISCONNECTED, and the loop tries again after t0.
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
    // STOPDT goes first, while the connection can still carry it and its confirmation. That wait
    // may itself lose the connection, which is why m_bConnected is tested again before ShutDown.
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
    // Stamped before anything can fail, so one stamp serves two deadlines: giving up this attempt
    // after t0, and the pause before the next one when AttachTls fails.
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
    // Checked before the cast, which would otherwise wrap: 70000 would become port 4464. A bad
    // port takes the same path as a refused connect.
    int error = (port < 0 || port > 65535)
                    ? EINVAL
                    : m_pSocket->Connect(m_strRemoteAddr, static_cast<uint16_t>(port));
    if (error != 0) {
        // Refused at once (or an address that cannot be used): retry t0 later.
        ConnectFailed(error);
    }
}

// Brings everything that belongs to one connection back to its start. The fault, its text and
// m_nRetries are left alone, because they must outlive the connection to explain and number the
// retries.
void CIec104Thread::ResetLink() {
    // Whichever way the connection ended (a STOPDT too), its select and the
    // commands awaiting answers on it end here.
    EndCommandsWithConnection();
    m_nLinkState = LINK_DISCONNECTED;
    ControlState = CONTROL_IDLE;
    // The rest of a frame cut by a partial send must not become the first bytes of the next
    // connection.
    m_pendingSend.clear();
    m_link.Reset();
    m_gi = {};
}

// Ends the connection from this side. m_pendingSend and m_gi stay as they are until the reconnect
// calls ResetLink; clearing m_bConnected already makes SendFrame refuse and ends the receive loops
// in Poll and StopDataTransfer.
void CIec104Thread::DropConnection() {
    // The link drops the connection only for a fault of the protocol.
    m_linkFault = LinkFault::Protocol;
    EndCommandsWithConnection();
    m_nLinkState = LINK_DISCONNECTED;
    m_tLastConnect = Now();
    RecordClosed();
    if (m_pSocket) {
        m_pSocket->m_bConnected = false;
        m_pSocket->Close();
    }
}

// Each fault gets its line and, where one fits, its counter and reason before the common drop at
// the end. DropConnection does not touch m_strLinkProblem, so a reason set here is still there for
// LinkProblem during the retries.
void CIec104Thread::LinkFaulted(const ApciEvent& event) {
    switch (event.fault) {
        case ApciFault::StartDtTimeout:
            PostOutputText("等待STARTDT_CON超时!", COLOR_RED);
            Stats().OnT1Timeout();
            m_strLinkProblem = kNeverActivated;
            break;
        case ApciFault::T1:
            PostOutputText("T1超时，发送的I帧未被确认，断开重连...", COLOR_RED);
            Stats().OnT1Timeout();
            m_strLinkProblem = "the device did not acknowledge I-frames within t1";
            break;
        case ApciFault::TestTimeout:
            PostOutputText("T2超时，TESTFR_CON未收到，断开重连...", COLOR_RED);
            Stats().OnT2Timeout();
            break;
        case ApciFault::Silence:
            PostOutputText("60秒无数据接收，断开重连...", COLOR_RED);
            break;
        case ApciFault::WrongNr:
            PostOutputText(Format("确认序号错误: N(R)=%d, 未确认的发送序号为 %d~%d，断开重连...",
                                  event.seq, event.low, event.high),
                           COLOR_RED);
            m_strLinkProblem = "the device acknowledged I-frames never sent";
            Stats().OnSequenceError();
            break;
        // For this fault event.low carries the expected V(R); for WrongNr, low and high bound the
        // unacknowledged send numbers.
        case ApciFault::WrongNs:
            PostOutputText(
                Format("接收序号错误: N(S)=%d, 期望 V(R)=%d，断开重连...", event.seq, event.low),
                COLOR_RED);
            m_strLinkProblem = "I-frames from the device were lost or out of sequence";
            Stats().OnSequenceError();
            break;
    }
    DropConnection();
}

// Returns at once if the link has no STOPDT to send. Otherwise it polls the socket itself for at
// most kStopDtWaitMs in all, however many frames arrive meanwhile, since each round waits only for
// the time left.
void CIec104Thread::StopDataTransfer() {
    if (!m_link.StopDataTransfer()) return;
    PostParseText("发送 STOPDT_ACT", COLOR_BLACK);
    // The loop no longer runs: wait here, briefly, for the confirmation and
    // handle what arrives before it.
    using SteadyClock = std::chrono::steady_clock;
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(kStopDtWaitMs);
    while (m_link.StopPending() && m_pSocket && m_pSocket->m_bConnected) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
        if (left.count() <= 0) break;
        // POLLOUT is asked for only while bytes wait: an idle socket is nearly always writable,
        // and poll would then return at once, turning the wait into a busy loop. The STOPDT_ACT
        // itself may be among the waiting bytes.
        pollfd p{m_pSocket->Handle(),
                 static_cast<short>(POLLIN | (m_pendingSend.empty() ? 0 : POLLOUT)), 0};
        // A timeout or an interrupted poll goes back to the loop's head, where the deadline
        // decides.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        if (p.revents & POLLOUT) HandleWritable();
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            if (HandleReceive() <= 0) break;  // closed by the device
            ProcessReceived();
            // Data received before the confirmation is still acknowledged, as no later turn of the
            // loop will do it.
            m_link.AcknowledgePending();
        }
    }
    if (m_link.StopPending()) {
        PostOutputText("未收到 STOPDT_CON，关闭连接", COLOR_RED);
        m_link.GiveUpStop();
    }
}

// ---- socket events ----

void CIec104Thread::HandleConnect(int error) {
    if (error == 0) {
        // Set before the link is told: the StartDtSent event moves the state on to LINK_STARTING,
        // and the other order could overwrite that.
        m_nLinkState = LINK_CONNECTED;
        m_link.Connected(Now());
        // The fallback wait must not run yet; it is armed when STARTDT is confirmed.
        m_gi.endInitWait = false;
        m_gi.firstGiDone = false;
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

// Starts the wait of kTlsVerdictWaitMs. If the device has raised no objection by then, the
// deadline in kDeadlines confirms the connection; until then the state stays LINK_CONNECTING.
void CIec104Thread::HandleTlsHandshake() {
    // Nothing is said yet: the device may still refuse our certificate.
    m_tTlsHandshake = Now();
}

void CIec104Thread::ConnectFailed(int error) {
    PostOutputText("连接失败, 错误码: " + platform::ErrorCodeText(error), COLOR_RED);
    m_nLinkState = LINK_DISCONNECTED;
    m_tLastConnect = Now();
    const std::string where = m_strRemoteAddr + ":" + std::to_string(m_params.remotePort);
    // A refusal is kept apart from other failures, both as a fault and in the text. The error
    // number is stored as well, for LinkRetryState.
    m_linkFault = error == ECONNREFUSED ? LinkFault::Refused : LinkFault::Failed;
    m_nLinkErrno = error;
    if (error == ECONNREFUSED) {
        m_strLinkProblem = "the connection to " + where + " was refused";
    } else {
        m_strLinkProblem =
            "the connection to " + where + " failed: " + platform::ErrorCodeText(error);
    }
}

// Reads once from the socket straight into the link's buffer, without framing; the caller runs
// ProcessReceived afterwards. A result of 0 or less means that nothing was added.
ssize_t CIec104Thread::HandleReceive() {
    if (!m_pSocket) return -1;
    // Read no more than fits: what stays in the socket is read on the next turn,
    // after Poll has framed the buffer, so no buffered byte is ever thrown away
    // for lack of room.
    size_t room = 0;
    uint8_t* space = m_link.ReceiveSpace(room);
    ssize_t n = m_pSocket->Receive(space, room);
    if (n > 0) {
        RecordReceived(space, n);
        m_link.Received(static_cast<size_t>(n));
    }
    return n;
}

// The connection ended by the device or by an error. The reason is stored before the reset, which
// leaves it in place, and the stamp makes the reconnect wait a full t0 from now.
void CIec104Thread::HandleClose(int error) {
    if (error == platform::AsyncSocket::kTlsFailed) {
        ReportTlsFailure();
    } else if (error == 0) {
        PostOutputText("连接已被设备关闭", COLOR_RED);
    } else {
        PostOutputText("连接断开, 错误码: " + platform::ErrorCodeText(error), COLOR_RED);
    }
    // After a TLS failure these fields are left as they stand, so that no general text replaces
    // them.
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

// Sends on from m_pendingSend and drops only the bytes the socket took; after a failed send all of
// them stay. Write notices are switched off once nothing waits, or they would keep waking the loop
// for no work.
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
    // Logged and counted once, when the frame is accepted for sending; HandleWritable does neither
    // when it sends queued bytes later.
    PostFrameText(FrameLogLine(true, data, size), COLOR_BLUE);
    Stats().CountFrameSent(iec60870::ClassifyApdu(data, size), size, Now());
    if (!m_pendingSend.empty()) {
        m_pendingSend.insert(m_pendingSend.end(), data, data + size);
        return true;
    }
    ssize_t n = m_pSocket->Send(data, size);
    RecordSent(data, n);
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        PostParseText("发送失败, 错误码: " + platform::ErrorCodeText(errno), COLOR_RED);
        return false;
    }
    // A full socket buffer counts as zero bytes sent, so the whole frame is kept. If 12 of 20
    // bytes went out, 8 are kept, and a following 6-byte frame joins them to make 14.
    if (n < 0) n = 0;
    if (static_cast<size_t>(n) < size) {
        // A partial send would cut the frame in the stream: keep the rest for later.
        m_pendingSend.assign(data + n, data + size);
        m_pSocket->RequestWriteNotify(true);
    }
    return true;
}

// The link numbers the ASDU and may hold it back when k frames are unacknowledged; what it sends
// comes back through WriteFrame.
bool CIec104Thread::SendIFrame(const uint8_t* asdu, size_t size) {
    return m_link.SendAsdu(asdu, size, Now());
}

// ---- the loop ----

void CIec104Thread::Poll() {
    ProcessReceived();
    // Decrypted bytes that did not fit the buffer wait inside the TLS layer,
    // where the descriptor no longer signals them.
    while (m_pSocket && m_pSocket->m_bConnected && m_pSocket->Pending() && HandleReceive() > 0) {
        ProcessReceived();
    }
    RunStateMachine();
    // Taken after the state machine, so the snapshot shows the state this turn ended in.
    TickStats(Now(), LinkSnapshot{m_nLinkState == LINK_ACTIVE, LinkProblem(), TlsStatus(),
                                  LinkRetryState(), Now()});
}

// Each entry pairs a test (whether it applies, since when, for how long) with an action. The order
// counts: connection entries come before interrogations, and an action returns false when it has
// changed the connection, which ends the pass. RunStateMachine and MsUntilDue both read this
// table, so a new timer belongs here to be both waited for and acted on.
const CIec104Thread::Deadline CIec104Thread::kDeadlines[] = {
    // Disconnected: t0 after the last attempt.
    {[](const CIec104Thread& t, uint32_t) {
         return Due{t.m_nLinkState == LINK_DISCONNECTED, t.m_tLastConnect, Seconds(t.m_params.t0)};
     },
     [](CIec104Thread& t, uint32_t now) {
         // The reset comes first, so that the new socket starts with fresh sequence numbers and an
         // empty send queue.
         t.ResetLink();
         if (!t.CreateSocket()) {
             t.PostOutputText("创建Socket失败!", COLOR_RED);
             t.m_tLastConnect = now;
             return false;
         }
         t.StartConnect(true);
         return false;
     }},
    // Connecting: t0 without a connection.
    {[](const CIec104Thread& t, uint32_t) {
         return Due{t.m_nLinkState == LINK_CONNECTING, t.m_tLastConnect, Seconds(t.m_params.t0)};
     },
     [](CIec104Thread& t, uint32_t now) {
         t.PostOutputText("连接超时!", COLOR_RED);
         t.m_linkFault = LinkFault::TimedOut;
         t.m_strLinkProblem = "the connection to " + t.m_strRemoteAddr + ":" +
                              std::to_string(t.m_params.remotePort) + " timed out";
         t.m_nLinkState = LINK_DISCONNECTED;
         // Restarts the pause, so a silent address costs t0 twice: with t0 = 10, an attempt begun
         // at 0 s is given up at about 10 s and the next begins at about 20 s.
         t.m_tLastConnect = now;
         return false;
     }},
    // TLS 1.3: no word from the device after the handshake.
    {[](const CIec104Thread& t, uint32_t) {
         return Due{
             t.m_nLinkState == LINK_CONNECTING && t.m_pSocket && t.m_pSocket->AwaitsTlsVerdict(),
             t.m_tTlsHandshake, kTlsVerdictWaitMs};
     },
     [](CIec104Thread& t, uint32_t) {
         t.m_pSocket->ConfirmTls();  // connected from here on
         return false;
     }},
    // tls_rekey_s since the keys were made.
    {[](const CIec104Thread& t, uint32_t) {
         return Due{t.m_nLinkState == LINK_ACTIVE && t.TlsRekeyArmed(), t.m_tTlsKeyed,
                    Seconds(t.m_params.tlsRekeyS)};
     },
     [](CIec104Thread& t, uint32_t now) {
         t.Rekey(now);
         return true;
     }},
    // No end of initialisation within kEndOfInitWaitMs.
    {[](const CIec104Thread& t, uint32_t) {
         return Due{t.m_nLinkState == LINK_ACTIVE && t.m_gi.endInitWait && !t.m_gi.firstGiDone,
                    t.m_gi.tEndInitWait, kEndOfInitWaitMs - 1};
     },
     [](CIec104Thread& t, uint32_t) {
         t.PostOutputText(Format("等待从站初始化结束报文已满%d秒，兜底下发首次总招指令",
                                 static_cast<int>(kEndOfInitWaitMs / 1000)),
                          COLOR_BLUE);
         t.GeneralInterrogation();
         // Set again here because GeneralInterrogation returns early, without touching them, when
         // the application layer does not take the command. This entry would then stay due and
         // fire on every turn.
         t.m_gi.endInitWait = false;
         t.m_gi.firstGiDone = true;
         return true;
     }},
    // polling_interval since the last interrogation (one just sent is
    // stamped after `now`: not passed).
    {[](const CIec104Thread& t, uint32_t) {
         return Due{
             t.m_nLinkState == LINK_ACTIVE && t.m_params.pollingInterval > 0 && t.m_gi.giSent,
             t.m_gi.tLastGi, Seconds(t.m_params.pollingInterval)};
     },
     [](CIec104Thread& t, uint32_t) {
         t.PostOutputText("定时启动总招指令", COLOR_BLUE);
         // A sent interrogation stamps tLastGi anew, which moves this deadline on by a full
         // interval.
         t.GeneralInterrogation();
         return true;
     }},
    // polling_kwh_interval after the interrogation ended.
    {[](const CIec104Thread& t, uint32_t) {
         return Due{t.m_nLinkState == LINK_ACTIVE && t.m_gi.kwhPending && t.m_gi.giTerminated,
                    t.m_gi.tGiTerminated, Seconds(t.m_params.pollingKwhInterval)};
     },
     [](CIec104Thread& t, uint32_t) {
         // Cleared before the call, so that one ended interrogation leads to one counter
         // interrogation at most, even if that is not sent.
         t.m_gi.kwhPending = false;
         t.CounterInterrogation();
         return true;
     }},
};

// The same `now` serves the whole pass. Conditions are read afresh for each entry, so an action
// that returns true is taken into account by the entries after it.
void CIec104Thread::RunStateMachine() {
    const uint32_t now = Now();
    // The link first: a connection it gives up has no interrogations due.
    m_link.Tick(now);
    for (const Deadline& d : kDeadlines) {
        if (Passed(d.due(*this, now), now) && !d.act(*this, now)) return;
    }
}

// How long the loop may sleep: the earliest of the link's own timers and the table's deadlines,
// capped to what an int can hold.
int CIec104Thread::MsUntilDue() {
    const uint32_t now = Now();
    int64_t soonest = m_link.MsUntilDue(now);
    for (const Deadline& d : kDeadlines)
        soonest = EarlierWait(soonest, MsUntil(d.due(*this, now), now));
    return static_cast<int>(std::min<int64_t>(soonest, INT32_MAX));
}

// ---- snapshots ----

uint16_t CIec104Thread::GetSendSeq() {
    return m_link.SendSeq();
}

uint16_t CIec104Thread::GetRecvSeq() {
    return m_link.RecvSeq();
}

// While a retry is connecting, the reason for the last failure is still returned; the "did not
// complete" text is only for a connect with no earlier reason.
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
        // Unsigned subtraction stays right when the millisecond clock wraps: from 4294967000 to
        // 704 is 1000 ms. With t0 = 10 s that leaves 9000 ms to wait.
        const uint32_t waited = Now() - m_tLastConnect;
        const uint32_t t0 = static_cast<uint32_t>(m_params.t0) * 1000u;
        retry.waitMs = waited < t0 ? t0 - waited : 0;
    } else {
        retry.attempt = m_nRetries;  // under way (0: the first connect)
    }
    return retry;
}

int32_t CIec104Thread::GetBufferedBytes() {
    return static_cast<int32_t>(m_link.BufferedBytes());
}

int32_t CIec104Thread::GetUnackedSent() {
    return m_link.UnackedSent();
}

size_t CIec104Thread::GetWaitingIFrames() {
    return m_link.WaitingIFrames();
}

// A live connection discards in m_link and a replay in m_replayReceived, so the sum holds in
// either mode.
uint64_t CIec104Thread::GetDroppedNoiseBytes() {
    return m_link.NoiseBytes() + m_replayReceived.NoiseBytes();
}

}  // namespace orvo
