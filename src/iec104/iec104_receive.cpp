// The receive side of the 104 master: APCI framing of the bytes the socket
// delivered, the U-, S- and I-format frames, and the send window's
// acknowledgements.

#include <cstring>
#include <mutex>

#include "iec104/iec104_frame.h"
#include "iec104/iec104_thread.h"
#include "iec60870/frame_class.h"
#include "runtime/frame_log.h"
#include "runtime/records.h"

namespace orvo {

using namespace iec104;

void CIec104Thread::FrameReceived() {
    for (;;) {
        Apci apci;
        const ApciScan scan = ScanApci(m_recvBuf, static_cast<size_t>(m_nRecvLen), apci);
        if (scan == ApciScan::NeedMore) break;
        if (scan == ApciScan::Noise) {
            // Not a frame start (a 0x68 in garbage is followed by an impossible
            // length): drop up to the next 0x68 and look again, so the frame that
            // follows the garbage is not swallowed.
            DiscardNoise(static_cast<int>(NoiseLength(m_recvBuf, static_cast<size_t>(m_nRecvLen))));
            continue;
        }
        if (scan == ApciScan::Invalid) {
            // Its length frames it, but it is no APDU (an S- or U-frame with
            // more than its control field): dropped whole, so the frame after
            // it is found where its length says.
            DiscardNoise(static_cast<int>(apci.length));
            continue;
        }
        const int frameLen = static_cast<int>(apci.length);
        if (m_nNoiseRun > 0) ReportNoise();
        PostFrameText(FrameLogLine(false, m_recvBuf, static_cast<size_t>(frameLen)), COLOR_RED);
        Stats().CountFrameReceived(iec60870::ClassifyApdu(m_recvBuf, static_cast<size_t>(frameLen)),
                                   static_cast<size_t>(frameLen), Now());
        m_tLastRecv = Now();
        bool keep = true;
        switch (apci.format) {
            case FRAME_U:
                HandleUFrame(apci.function);
                break;
            case FRAME_S:
                PostParseText(Format("收到 S帧, 对方确认序号: %d", apci.receiveSeq), COLOR_BLACK);
                keep = AcceptAcknowledgement(apci.receiveSeq);
                break;
            case FRAME_I:
                keep = HandleIFrame(apci, m_recvBuf);
                break;
        }
        if (!keep) {
            // The connection is gone; what is still buffered belongs to it.
            m_nRecvLen = 0;
            return;
        }
        std::memmove(m_recvBuf, m_recvBuf + frameLen, m_nRecvLen - frameLen);
        m_nRecvLen -= frameLen;
    }
    if (m_nNoiseRun > 0) ReportNoise();
}

void CIec104Thread::DiscardNoise(int count) {
    static const char kHex[] = "0123456789ABCDEF";
    for (int i = 0; i < count && m_nNoiseRun + i < kNoiseBytesShown; ++i) {
        if (!m_noiseShown.empty()) m_noiseShown += ' ';
        m_noiseShown += kHex[m_recvBuf[i] >> 4];
        m_noiseShown += kHex[m_recvBuf[i] & 0x0F];
    }
    m_nNoiseRun += count;
    m_nNoiseBytes += static_cast<uint64_t>(count);
    Stats().OnDiscarded(static_cast<size_t>(count));
    std::memmove(m_recvBuf, m_recvBuf + count, m_nRecvLen - count);
    m_nRecvLen -= count;
}

void CIec104Thread::ReportNoise() {
    std::string line = "丢弃无效字节: " + m_noiseShown;
    if (m_nNoiseRun > kNoiseBytesShown) line += Format(" ...(共 %d 字节)", m_nNoiseRun);
    PostFrameText(line, COLOR_RED);
    m_nNoiseRun = 0;
    m_noiseShown.clear();
}

bool CIec104Thread::AcceptAcknowledgement(uint16_t nr) {
    if (m_bReplay) return true;
    // N(R) may acknowledge any I-frame sent and not yet acknowledged, no more.
    const uint16_t vs = m_nVS & kSeqMask;
    if (((nr - m_nAckedVS) & kSeqMask) > ((vs - m_nAckedVS) & kSeqMask)) {
        PostOutputText(Format("确认序号错误: N(R)=%d, 未确认的发送序号为 %d~%d，断开重连...", nr,
                              m_nAckedVS, vs),
                       COLOR_RED);
        m_strLinkProblem = "the device acknowledged I-frames never sent";
        Stats().OnSequenceError();
        DropConnection();
        return false;
    }
    if (nr != m_nAckedVS) {
        // The acknowledged frames leave the window (and t1); waiting ones take their place.
        size_t acked = static_cast<size_t>((nr - m_nAckedVS) & kSeqMask);
        if (acked > m_sentTimes.size()) acked = m_sentTimes.size();
        m_sentTimes.erase(m_sentTimes.begin(), m_sentTimes.begin() + static_cast<long>(acked));
        m_nAckedVS = nr;
        if (!m_waitingIFrames.empty()) SendWaitingIFrames();
    }
    return true;
}

void CIec104Thread::FeedReceived(const uint8_t* data, size_t size) {
    while (size > 0) {
        if (m_nRecvLen >= kRecvBufferSize) m_nRecvLen = 0;  // as HandleReceive does
        const size_t room = static_cast<size_t>(kRecvBufferSize - m_nRecvLen);
        const size_t n = size < room ? size : room;
        std::memcpy(m_recvBuf + m_nRecvLen, data, n);
        m_nRecvLen += static_cast<int32_t>(n);
        data += n;
        size -= n;
        FrameReceived();
    }
}

void CIec104Thread::HandleUFrame(uint8_t function) {
    switch (function) {
        case U_STARTDT_CON:
            PostParseText("收到 STARTDT_CON, 链路激活成功", COLOR_BLACK);
            m_nLinkState = LINK_ACTIVE;
            m_nRetries = 0;
            m_bStopped = false;
            m_bEndInitWait = true;
            m_tEndInitWait = Now();
            if (!m_bReplay) {
                PostOutputText(
                    Format("启动确认已收到，等待从站初始化结束报文，最多%d秒后下发首次总招",
                           static_cast<int>(kEndOfInitWaitMs / 1000)),
                    COLOR_BLUE);
            }
            break;
        case U_STOPDT_CON:
            PostParseText("收到 STOPDT_CON", COLOR_BLACK);
            m_nLinkState = LINK_DISCONNECTED;
            m_tLastConnect = Now();
            m_bStopped = true;
            m_bStopDtPending = false;
            break;
        case U_TESTFR_ACT:
            PostParseText("收到 TESTFR_ACT, 回复 TESTFR_CON", COLOR_BLACK);
            SendU(U_TESTFR_CON);
            break;
        case U_TESTFR_CON:
            PostParseText("收到 TESTFR_CON", COLOR_BLACK);
            m_bTestPending = false;
            m_tLastRecv = Now();
            break;
        default:
            PostParseText(Format("收到未知U帧: 0x%02X", function), COLOR_BLACK);
            break;
    }
}

bool CIec104Thread::HandleIFrame(const Apci& apci, const uint8_t* frame) {
    const int size = static_cast<int>(apci.length);
    if (size < 12) return true;
    const uint16_t ns = apci.sendSeq;
    if (m_bStopped) {
        // Data transfer is stopped: the frame is shown, not used, until STARTDT.
        PostOutputText(Format("数据传输已停止(STOPDT)，收到的I帧 N(S)=%d 未处理", ns), COLOR_RED);
        return true;
    }
    if (m_bReplay) m_nVR = ns;  // a capture's numbers are taken as they are
    if (ns != (m_nVR & kSeqMask)) {
        // A frame was lost (or repeated): acknowledging past it would claim
        // data never seen. The reconnect interrogates again.
        PostOutputText(
            Format("接收序号错误: N(S)=%d, 期望 V(R)=%d，断开重连...", ns, m_nVR & kSeqMask),
            COLOR_RED);
        m_strLinkProblem = "I-frames from the device were lost or out of sequence";
        Stats().OnSequenceError();
        DropConnection();
        return false;
    }
    if (!AcceptAcknowledgement(apci.receiveSeq)) return false;
    if (m_nUnackedRecv++ == 0) m_tUnackedRecv = Now();
    m_nVR = static_cast<uint16_t>((ns + 1) & kSeqMask);
    InterpretAsdu(frame + kApciSize, size - kApciSize);
    return true;
}

}  // namespace orvo
