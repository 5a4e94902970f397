#include "iec101/iec101_thread_base.h"

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "iec60870/frame_class.h"
#include "iec60870/ft12_codec.h"
#include "iec60870/noise_run.h"
#include "platform/error_text.h"
#include "runtime/frame_log.h"
#include "runtime/records.h"
#include "runtime/trace.h"

namespace orvo {

namespace {

constexpr int64_t kMaxElapsedMs = 1000;  // one pass never fires several time-outs

const char* ParityLetter(int32_t parity) {
    if (parity == 1) return "O";
    if (parity == 2) return "E";
    return "N";
}

int StopBitsShown(int32_t stopBits) {
    if (stopBits == 0) return 1;
    if (stopBits == 1) return 15;
    return 2;
}

// Why a run of discarded bytes began, when it was a frame's start that broke.
const char* ResyncText(ft12::ScanFault fault) {
    switch (fault) {
        case ft12::ScanFault::FixedChecksum:
            return "固定帧校验和错误";
        case ft12::ScanFault::VariableLength:
            return "变长帧长度字段异常";
        case ft12::ScanFault::VariableHeader:
            return "变长帧报文头错误";
        case ft12::ScanFault::VariableChecksum:
            return "变长帧校验和错误";
        case ft12::ScanFault::None:
        case ft12::ScanFault::NotAStart:
            break;
    }
    return nullptr;  // plain noise between frames
}

}  // namespace

CIec101ThreadBase::CIec101ThreadBase() {
    TraceScope scope("CIec101ThreadBase::CIec101ThreadBase");
    YxBase = 1;
    YcBase = 0x4001;
    YmBase = 0x6401;
    YkBase = 0x6001;
    YtBase = 0x6201;
    ControlState = CONTROL_IDLE;
    Stats().SetFlavour(LinkFlavour::Ft12);
}

CIec101ThreadBase::~CIec101ThreadBase() {
    TraceScope scope("CIec101ThreadBase::~CIec101ThreadBase");
    EndLoopBeforeDestruction();  // normally done already by the link procedure's destructor
    CloseChannel();
}

void CIec101ThreadBase::OnAbandoned() {
    Sink()->End();
}

void CIec101ThreadBase::SetParams(const Iec101Params& params) {
    m_params = params;
    NormaliseAddressLengths(m_params);
    // The tables, the commands' addresses and their checks all count points
    // from the configured bases.
    YxBase = m_params.telesignalBaseAddr;
    YcBase = m_params.telemetryBaseAddr;
    YmBase = m_params.energyBaseAddr;
    YkBase = m_params.telectrlBaseAddr;
    YtBase = m_params.teleregBaseAddr;
}

// ---------------------------------------------------------------- thread

bool CIec101ThreadBase::InitInstance() {
    TraceScope scope("CIec101ThreadBase::InitInstance");
    m_link = Iec101LinkState{};
    m_nLastTick = Now();
    m_nReceiveStart = 0;
    m_nReceiveCount = 0;

    const Iec101Params& p = m_params;
    if (!m_channel.Open(p.port, p.baudRate, p.dataBits, p.parity, p.stopBits, p.device)) {
        PostOutputText(m_channel.LastError(), COLOR_RED);
        m_strLinkProblem = "the serial port " +
                           platform::CSerialChannel::DisplayName(p.port, p.device) +
                           " could not be opened";
        if (m_channel.LastErrorCode() != 0)
            m_strLinkProblem += ": " + platform::ErrorCodeText(m_channel.LastErrorCode());
        PostOutputText("101 模拟主站启动失败，线程退出", COLOR_RED);
        return false;
    }
    char text[512];
    std::snprintf(text, sizeof text, "串口 %s 已打开：%d,%d,%s,%d",
                  platform::CSerialChannel::DisplayName(p.port, p.device).c_str(), p.baudRate,
                  p.dataBits, ParityLetter(p.parity), StopBitsShown(p.stopBits));
    PostOutputText(text, COLOR_GREEN);
    WatchFd(m_channel.Fd(), POLLIN, [this](short revents) { ReadChannel(revents); });

    std::snprintf(
        text, sizeof text,
        "101 参数：链路地址长度=%d 传送原因长度=%d 公共地址长度=%d 链路地址=%d 公共地址=%d",
        p.linkAddrLen, p.cotLen, p.pubAddrLen, p.linkAddr, p.pubAddr);
    PostOutputText(text, COLOR_BLUE);
    std::snprintf(text, sizeof text, "101 参数：遥信=%d 遥测=%d 遥控=%d 遥调=%d 电能=%d 分接头=%d",
                  p.telesignalBaseAddr, p.telemetryBaseAddr, p.telectrlBaseAddr, p.teleregBaseAddr,
                  p.energyBaseAddr, p.adjustTapBaseAddr);
    PostOutputText(text, COLOR_BLUE);
    return CThread::InitInstance();
}

int CIec101ThreadBase::ExitInstance() {
    TraceScope scope("CIec101ThreadBase::ExitInstance");
    CloseChannel();
    PostOutputText("101 模拟主站线程退出", COLOR_BLUE);
    return CThread::ExitInstance();
}

void CIec101ThreadBase::AdvanceTimers(uint32_t now) {
    int64_t elapsed = platform::TicksSince(now, m_nLastTick);
    if (elapsed > kMaxElapsedMs) elapsed = kMaxElapsedMs;
    m_link.interrogationTimer += elapsed;
    m_link.sinceSendTimer += elapsed;
    m_link.sinceReceiveTimer += elapsed;
    m_link.idleTimer += elapsed;
    m_nLastTick = now;
}

void CIec101ThreadBase::Poll() {
    const uint32_t now = Now();
    AdvanceTimers(now);
    if (!m_channel.IsOpen()) {
        // The port went away: nothing to receive, nothing to send, until it is back.
        if (m_bChannelLost) ReopenChannel(now);
        TickStats(Now(), LinkSnapshot{m_link.linkUp, LinkProblem(), {}});
        return;
    }
    // ReadChannel frames what it reads at once; this takes bytes appended
    // any other way (a test feeding the receive buffer).
    ProcessReceived();
    OnLinkTimer();
    TickStats(Now(), LinkSnapshot{m_link.linkUp, LinkProblem(), {}});
}

void CIec101ThreadBase::CloseChannel() {
    if (!m_channel.IsOpen()) return;
    UnwatchFd(m_channel.Fd());
    m_channel.Close();
}

void CIec101ThreadBase::ReadChannel(short revents) {
    uint8_t buffer[platform::CSerialChannel::kReadChunk];
    int n = m_channel.Read(buffer, sizeof buffer);
    if (n > 0) {
        AppendReceived(buffer, n);
        m_nReceivedBytes.fetch_add(static_cast<uint64_t>(n), std::memory_order_acq_rel);
        // Framed at once, before the operator's queued commands of this loop
        // turn send anything: the frame lines keep the order of the line,
        // the order a capture of it records.
        AdvanceTimers(Now());
        ProcessReceived();
        return;
    }
    // Readable with nothing to read means the device hung up.
    if (n < 0 || (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        PostOutputText("串口读失败，通道已关闭", COLOR_RED);
        m_strLinkProblem = "the serial line failed and was closed";
        CloseChannel();
        // The link is down with it (the status shows it) and starts again
        // from the beginning once the port is back.
        OnChannelLost();
        m_bChannelLost = true;
        m_tReopenTried = Now();
        m_strReopenError.clear();
        char text[256];
        std::snprintf(
            text, sizeof text, "链路中断：每 %d 秒尝试重新打开串口 %s，直到恢复或停止测试",
            static_cast<int>(kReopenIntervalMs / 1000),
            platform::CSerialChannel::DisplayName(m_params.port, m_params.device).c_str());
        PostOutputText(text, COLOR_RED);
    }
}

void CIec101ThreadBase::OnChannelLost() {
    ResetLink();
}

void CIec101ThreadBase::ReopenChannel(uint32_t now) {
    if (platform::TicksSince(now, m_tReopenTried) < kReopenIntervalMs) return;
    m_tReopenTried = now;
    const Iec101Params& p = m_params;
    if (!m_channel.Open(p.port, p.baudRate, p.dataBits, p.parity, p.stopBits, p.device)) {
        // Each new reason once; the same failure every few seconds says nothing new.
        if (m_channel.LastError() != m_strReopenError) {
            m_strReopenError = m_channel.LastError();
            PostOutputText(m_strReopenError, COLOR_RED);
        }
        return;
    }
    m_bChannelLost = false;
    WatchFd(m_channel.Fd(), POLLIN, [this](short revents) { ReadChannel(revents); });
    OnChannelLost();  // the link procedure starts from its first step
    Stats().OnReconnect();
    char text[256];
    std::snprintf(text, sizeof text, "串口 %s 已重新打开，重新初始化链路",
                  platform::CSerialChannel::DisplayName(p.port, p.device).c_str());
    PostOutputText(text, COLOR_GREEN);
}

void CIec101ThreadBase::ResetLink() {
    EndCommandsWithLink();
    m_link = Iec101LinkState{};
    m_nReceiveStart = 0;
    m_nReceiveCount = 0;
    m_nLastTick = Now();
}

// ---------------------------------------------------------------- FT1.2

void CIec101ThreadBase::GetVariableFrameFcb(bool& fcv, bool& fcb) {
    fcv = m_link.fcvFlag;
    m_link.fcbToggle = !m_link.fcbToggle;
    fcb = m_link.fcbToggle;
}

void CIec101ThreadBase::GetFixedFrameFcb(bool& fcv, bool& fcb) {
    fcv = m_link.fcvFlag;
    m_link.fcbToggle = !m_link.fcbToggle;
    fcb = m_link.fcbToggle;
}

void CIec101ThreadBase::OnFrameSent(const uint8_t*, int, bool) {
    m_link.sinceSendTimer = 0;
}

bool CIec101ThreadBase::HoldUserData(int, int, const uint8_t*, int) {
    return false;
}

void CIec101ThreadBase::SetCapture(std::shared_ptr<capture::CaptureWriter> writer) {
    if (!writer) {
        m_channel.SetTap({});
        return;
    }
    m_channel.SetTap([writer = std::move(writer)](bool sent, const uint8_t* data, size_t size) {
        if (sent) {
            writer->Sent(data, size, capture::WallMicros());
        } else {
            writer->Received(data, size, capture::WallMicros());
        }
    });
}

std::string CIec101ThreadBase::LinkProblem() const {
    if (!m_strLinkProblem.empty()) return m_strLinkProblem;
    return "the outstation did not complete the link initialisation";
}

int CIec101ThreadBase::BuildFixedFrame(int function, bool prm, uint8_t* out) {
    bool fcv = false;
    bool fcb = false;
    GetFixedFrameFcb(fcv, fcb);
    return ft12::BuildFixedFrame(ft12::Control(function, prm, fcv, fcb), m_params.linkAddr,
                                 m_params.linkAddrLen, out);
}

int CIec101ThreadBase::BuildVariableFrame(int ti, int cause, const uint8_t* info, int infoLength,
                                          uint8_t* out) {
    bool fcv = false;
    bool fcb = false;
    GetVariableFrameFcb(fcv, fcb);
    if (infoLength < 0 || (infoLength > 0 && info == nullptr)) infoLength = 0;
    const Iec101Params& p = m_params;
    // One object (VSQ 1); P/N and T are never set in what the master sends.
    // The ASDU is written in place, so the codec only frames it.
    uint8_t* asdu = out + ft12::AsduOffset(p.linkAddrLen);
    int n = 0;
    asdu[n++] = static_cast<uint8_t>(ti);
    asdu[n++] = 0x01;
    asdu[n++] = static_cast<uint8_t>(cause & 0x3F);
    if (p.cotLen == 2) asdu[n++] = static_cast<uint8_t>(p.sourAddr & 0xFF);
    asdu[n++] = static_cast<uint8_t>(p.pubAddr & 0xFF);
    if (p.pubAddrLen == 2) asdu[n++] = static_cast<uint8_t>((p.pubAddr >> 8) & 0xFF);
    if (infoLength > ft12::MaxAsduLength(p.linkAddrLen) - n) return 0;
    if (infoLength > 0) std::memcpy(asdu + n, info, static_cast<size_t>(infoLength));
    n += infoLength;
    const uint8_t control = ft12::Control(ft12::FN_USER_DATA_CONFIRMED, true, fcv, fcb);
    return ft12::BuildVariableFrame(control, p.linkAddr, p.linkAddrLen, asdu, n, out);
}

void CIec101ThreadBase::PostFrameLog(const uint8_t* data, int length, bool sent) {
    PostFrameText(FrameLogLine(sent, data, static_cast<size_t>(length)),
                  sent ? COLOR_BLUE : COLOR_RED);
}

int CIec101ThreadBase::SendFrame(const uint8_t* data, int length) {
    if (!m_channel.IsOpen() || data == nullptr || length < 1 || length > kMaxFrameLength) return -1;
    PostFrameLog(data, length, true);
    Stats().CountFrameSent(
        iec60870::ClassifyFt12(data, static_cast<size_t>(length), m_params.linkAddrLen),
        static_cast<size_t>(length), Now());
    const bool ok = m_channel.Write(data, length);
    if (ok) {
        std::memcpy(m_lastFrame, data, static_cast<size_t>(length));
        m_nLastFrameLength = length;
    } else {
        m_nLastFrameLength = 0;  // nothing to retransmit: the caller reports it as not sent
    }
    OnFrameSent(data, length, ok);
    return ok ? length : -1;
}

int CIec101ThreadBase::SendFixedFrame(int function, bool prm) {
    uint8_t frame[8];
    int n = BuildFixedFrame(function, prm, frame);
    return SendFrame(frame, n);
}

int CIec101ThreadBase::SendVariableFrame(int ti, int cause, const uint8_t* info, int infoLength) {
    uint8_t frame[kMaxFrameLength];
    if (infoLength > kMaxFrameLength - 15) return -1;
    if (HoldUserData(ti, cause, info, infoLength)) return 0;
    int n = BuildVariableFrame(ti, cause, info, infoLength, frame);
    return SendFrame(frame, n);
}

void CIec101ThreadBase::ResendLastFrame() {
    if (m_nLastFrameLength <= 0) return;
    // On a closed channel nothing is written, so nothing is logged as sent;
    // the retry count still advances as if it had been.
    bool written = false;
    if (m_channel.IsOpen()) {
        PostFrameLog(m_lastFrame, m_nLastFrameLength, true);
        written = m_channel.Write(m_lastFrame, m_nLastFrameLength);
    }
    Stats().OnRetransmission(static_cast<size_t>(m_nLastFrameLength), written);
    OnFrameSent(m_lastFrame, m_nLastFrameLength, written);
}

void CIec101ThreadBase::AppendReceived(const uint8_t* data, int count) {
    if (data == nullptr || count <= 0) return;
    if (count >= kReceiveBufferSize) {
        // Everything buffered and the start of the new bytes would be dropped.
        data += count - kReceiveBufferSize;
        count = kReceiveBufferSize;
        m_nReceiveStart = 0;
        m_nReceiveCount = 0;
    }
    int overflow = m_nReceiveCount + count - kReceiveBufferSize;
    if (overflow > 0) {  // the oldest bytes give way
        m_nReceiveStart += overflow;
        m_nReceiveCount -= overflow;
    }
    if (m_nReceiveStart + m_nReceiveCount + count > kReceiveBufferSize) {
        std::memmove(m_receiveBuffer, m_receiveBuffer + m_nReceiveStart,
                     static_cast<size_t>(m_nReceiveCount));
        m_nReceiveStart = 0;
    }
    std::memcpy(m_receiveBuffer + m_nReceiveStart + m_nReceiveCount, data,
                static_cast<size_t>(count));
    m_nReceiveCount += count;
}

void CIec101ThreadBase::ProcessReceived() {
    const int addrLen = m_params.linkAddrLen;
    // Bytes discarded in a row, one line for the run (as the 104 master
    // shows them), with why the first of them broke a frame's start.
    iec60870::NoiseRun noise;
    const char* noiseReason = nullptr;
    const auto reportNoise = [&] {
        if (noise.Empty()) return;
        Stats().OnDiscarded(noise.Bytes());
        std::string line = noise.TakeLine();
        if (noiseReason != nullptr) line += std::string(" (") + noiseReason + ")";
        PostFrameText(line, COLOR_RED);
        noiseReason = nullptr;
    };
    while (m_nReceiveCount > 0) {
        const uint8_t* b = m_receiveBuffer + m_nReceiveStart;
        // The end octet is not insisted on: a frame whose checksum is right
        // is taken as it is.
        const ft12::Scan scan = ft12::ScanFrame(b, static_cast<size_t>(m_nReceiveCount), addrLen);
        if (scan.result == ft12::ScanResult::NeedMore) break;
        if (scan.result == ft12::ScanResult::Skip) {
            if (noise.Empty()) noiseReason = ResyncText(scan.fault);
            noise.Add(b, 1);
            ++m_nReceiveStart;
            --m_nReceiveCount;
            if (m_nReceiveCount == 0) m_nReceiveStart = 0;
            continue;
        }
        const int frameLength = scan.length;
        uint8_t frame[kMaxFrameLength];
        std::memcpy(frame, b, static_cast<size_t>(frameLength));
        m_nReceiveStart += frameLength;
        m_nReceiveCount -= frameLength;
        if (m_nReceiveCount == 0) m_nReceiveStart = 0;
        reportNoise();
        PostFrameLog(frame, frameLength, false);
        Stats().CountFrameReceived(
            iec60870::ClassifyFt12(frame, static_cast<size_t>(frameLength), addrLen),
            static_cast<size_t>(frameLength), Now());
        m_link.sinceReceiveTimer = 0;
        m_link.idleTimer = 0;
        OnFrameReceived(frame, frameLength);
    }
    reportNoise();
}

}  // namespace orvo
