// What the APCI link gives the 104 master (apci_link.h): frames to write,
// frames and ASDUs received, and the link's events as the operator's lines.

#include <cstring>
#include <mutex>

#include "iec104/iec104_frame.h"
#include "iec104/iec104_thread.h"
#include "iec60870/frame_class.h"
#include "runtime/frame_log.h"
#include "runtime/records.h"

namespace orvo {

using namespace iec104;

// Frames what is buffered and acts on it. A replay has no connection whose state or sequence
// numbers could be kept, so its frames bypass m_link and go from m_replayReceived to ReplayFrame.
void CIec104Thread::ProcessReceived() {
    if (!m_bReplay) {
        m_link.Process(Now());
        return;
    }
    m_replayReceived.Drain(
        [this](const Apci& apci, const uint8_t* frame) { return ReplayFrame(apci, frame); },
        [this](const std::string& line, size_t count) { NoiseDiscarded(line, count); });
}

// Takes bytes from a caller instead of the socket. In a replay they are copied in pieces no larger
// than the free room, and each piece is processed at once to make room for the next: with 2048
// bytes free each time, 5000 bytes go in as 2048, 2048 and 904.
void CIec104Thread::FeedReceived(const uint8_t* data, size_t size) {
    if (!m_bReplay) {
        m_link.Feed(data, size, Now());
        return;
    }
    while (size > 0) {
        size_t room = 0;
        uint8_t* space = m_replayReceived.Space(room);
        const size_t n = size < room ? size : room;
        std::memcpy(space, data, n);
        m_replayReceived.Commit(n);
        data += n;
        size -= n;
        ProcessReceived();
    }
}

// The link's way out to the socket. True also covers a frame that was only queued in
// m_pendingSend; false means that the frame was not accepted or the socket failed.
bool CIec104Thread::WriteFrame(const uint8_t* frame, size_t size) {
    return SendFrame(frame, size);
}

void CIec104Thread::FrameReceived(const uint8_t* frame, size_t size) {
    PostFrameText(FrameLogLine(false, frame, size), COLOR_RED);
    Stats().CountFrameReceived(iec60870::ClassifyApdu(frame, size), size, Now());
}

void CIec104Thread::NoiseDiscarded(const std::string& line, size_t count) {
    Stats().OnDiscarded(count);
    PostFrameText(line, COLOR_RED);
}

void CIec104Thread::AsduReceived(const uint8_t* asdu, size_t size) {
    InterpretAsdu(asdu, static_cast<int>(size));
}

// Only writes the operator's line; the state changes that go with a U-frame are made in LinkEvent.
void CIec104Thread::ReportUFrame(uint8_t function) {
    switch (function) {
        case U_STARTDT_CON:
            PostParseText("收到 STARTDT_CON, 链路激活成功", COLOR_BLACK);
            break;
        case U_STOPDT_CON:
            PostParseText("收到 STOPDT_CON", COLOR_BLACK);
            break;
        case U_TESTFR_ACT:
            PostParseText("收到 TESTFR_ACT, 回复 TESTFR_CON", COLOR_BLACK);
            break;
        case U_TESTFR_CON:
            PostParseText("收到 TESTFR_CON", COLOR_BLACK);
            break;
        default:
            PostParseText(Format("收到未知U帧: 0x%02X", function), COLOR_BLACK);
            break;
    }
}

// The link calls this for what it has done or seen, and m_nLinkState follows from here. Only Fault
// drops the connection, through LinkFaulted.
void CIec104Thread::LinkEvent(const ApciEvent& event) {
    switch (event.kind) {
        case ApciEvent::StartDtSent:
            PostParseText("发送 STARTDT_ACT", COLOR_BLACK);
            m_nLinkState = LINK_STARTING;
            break;
        // Only an activated link clears m_nRetries: a device that accepts connections but never
        // confirms STARTDT keeps counting up. The stamp in tEndInitWait starts the wait after
        // which kDeadlines sends the first interrogation itself.
        case ApciEvent::Started:
            ReportUFrame(U_STARTDT_CON);
            m_nLinkState = LINK_ACTIVE;
            m_nRetries = 0;
            m_gi.endInitWait = true;
            m_gi.tEndInitWait = Now();
            PostOutputText(Format("启动确认已收到，等待从站初始化结束报文，最多%d秒后下发首次总招",
                                  static_cast<int>(kEndOfInitWaitMs / 1000)),
                           COLOR_BLUE);
            break;
        // Counts as disconnected although the socket is still open: the first entry of kDeadlines
        // replaces the socket t0 after this stamp. During ExitInstance the loop no longer runs, so
        // no reconnect follows.
        case ApciEvent::Stopped:
            ReportUFrame(U_STOPDT_CON);
            m_nLinkState = LINK_DISCONNECTED;
            m_tLastConnect = Now();
            break;
        case ApciEvent::TestSent:
            PostParseText("发送 TESTFR_ACT", COLOR_BLACK);
            Stats().CountT3Test();
            break;
        case ApciEvent::TestAnswered:
            ReportUFrame(U_TESTFR_ACT);
            break;
        case ApciEvent::TestConfirmed:
            ReportUFrame(U_TESTFR_CON);
            break;
        case ApciEvent::UnknownU:
            ReportUFrame(event.function);
            break;
        case ApciEvent::Acknowledged:
            PostParseText(Format("收到 S帧, 对方确认序号: %d", event.seq), COLOR_BLACK);
            break;
        case ApciEvent::IFrameWhileStopped:
            // Data transfer is stopped: the frame is shown, not used, until STARTDT.
            PostOutputText(Format("数据传输已停止(STOPDT)，收到的I帧 N(S)=%d 未处理", event.seq),
                           COLOR_RED);
            break;
        // The frame is kept, not lost: with k = 12, a thirteenth frame waits until the device
        // acknowledges earlier ones. Only QueueFull below refuses a frame.
        case ApciEvent::Queued:
            PostParseText(Format("未确认的I帧已达 k=%d，本帧等待对方确认后发送", m_params.k),
                          COLOR_BLACK);
            break;
        case ApciEvent::QueueFull:
            PostOutputText(Format("等待确认后发送的I帧已达 %d 帧，本帧未发送",
                                  static_cast<int>(CApciLink::kMaxWaitingIFrames)),
                           COLOR_RED);
            break;
        case ApciEvent::WaitingDropped:
            PostOutputText(
                Format("连接已断开，%d 帧等待发送的I帧未发送", static_cast<int>(event.count)),
                COLOR_RED);
            break;
        case ApciEvent::Fault:
            LinkFaulted(event);
            break;
    }
}

}  // namespace orvo
