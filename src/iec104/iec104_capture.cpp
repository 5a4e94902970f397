// What the 104 master's socket sent and read, handed to the capture writer
// as it happens (a new TCP stream for each connection, with its addresses),
// and a capture's bytes fed back through the same decoder.

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>

#include "iec104/iec104_frame.h"
#include "iec104/iec104_thread.h"
#include "iec60870/frame_class.h"
#include "runtime/frame_log.h"
#include "runtime/records.h"

namespace orvo {
namespace {

// Records live socket traffic into a shared capture writer, and in replay turns captured bytes
// back into the log lines, events and ASDU handling of a live run. The Record methods do nothing
// while no writer is set. On the replay side the two directions are framed separately: FeedSent
// cuts the master's bytes into frames itself, while ReplayFrame takes received frames that are
// already split. FeedGap drops the partial frame of the direction that lost bytes. Commands found
// among the sent frames are recorded before their answers are interpreted, so bytes must be fed in
// capture order.
std::optional<capture::Endpoint> EndpointOf(const sockaddr_storage& a) {
    capture::Endpoint e;
    if (a.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(a);
        std::memcpy(e.address.data(), &in.sin_addr, 4);
        e.port = ntohs(in.sin_port);
        return e;
    }
    if (a.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(a);
        e.v6 = true;
        std::memcpy(e.address.data(), &in6.sin6_addr, 16);
        e.port = ntohs(in6.sin6_port);
        return e;
    }
    return std::nullopt;
}

}  // namespace

// Takes a share in the writer's ownership; a null pointer turns recording off, since each Record
// method tests it first.
void CIec104Thread::SetCapture(std::shared_ptr<capture::CaptureWriter> writer) {
    m_capture = std::move(writer);
}

void CIec104Thread::RecordConnected() {
    if (!m_capture || !m_pSocket) return;
    sockaddr_storage local{}, remote{};
    socklen_t localSize = sizeof local, remoteSize = sizeof remote;
    const int fd = m_pSocket->Handle();
    // Both calls need a connected socket. If the peer has already gone, getpeername fails and no
    // connection is recorded.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
        getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &remoteSize) != 0) {
        return;
    }
    auto master = EndpointOf(local), device = EndpointOf(remote);
    if (master && device) m_capture->Connected(*master, *device, capture::WallMicros());
}

void CIec104Thread::RecordSent(const uint8_t* data, ssize_t size) {
    // A send result of 0 or -1 carries no bytes; the test also keeps -1 from becoming a huge
    // size_t in the cast.
    if (!m_capture || size <= 0) return;
    const int savedErrno = errno;  // the caller reads the send's error next
    m_capture->Sent(data, static_cast<size_t>(size), capture::WallMicros());
    errno = savedErrno;
}

void CIec104Thread::RecordReceived(const uint8_t* data, ssize_t size) {
    if (!m_capture || size <= 0) return;
    m_capture->Received(data, static_cast<size_t>(size), capture::WallMicros());
}

void CIec104Thread::RecordClosed() {
    if (m_capture) m_capture->Closed(capture::WallMicros());
}

}  // namespace orvo

namespace orvo {

// InterpretAsdu reads this flag: once set, the end of initialisation sends no interrogation and a
// finished one schedules no energy call.
void CIec104Thread::SetReplay() {
    m_bReplay = true;
}

// Chunks need not end on frame boundaries, so bytes collect in m_replaySent and whole frames are
// taken from its front.
void CIec104Thread::FeedSent(const uint8_t* data, size_t size) {
    m_replaySent.insert(m_replaySent.end(), data, data + size);
    size_t at = 0;
    // Size and pointer are taken after the insert, which may reallocate; the buffer must then stay
    // unchanged until the erase at the end.
    const size_t have = m_replaySent.size();
    const uint8_t* b = m_replaySent.data();
    // Start and length octets are both needed to judge a frame, so a lone last byte waits for the
    // next call.
    while (at + 2 <= have) {
        const int length = b[at + 1];
        // The length is checked too, because a start byte can occur in garbage. With 68 01 68 04,
        // length 1 is too short, the search resumes one byte on, and 68 01 is logged as one run.
        if (b[at] != iec104::kStartByte || length < iec104::kMinLengthOctet ||
            length > iec104::kMaxLengthOctet) {
            // Not a frame start: everything up to the next one, shown as it went.
            size_t next = at + 1;
            while (next < have && b[next] != iec104::kStartByte) ++next;
            PostFrameText(FrameLogLine(true, b + at, next - at), COLOR_BLUE);
            at = next;
            continue;
        }
        // The length octet leaves out itself and the start byte: 4 means 6 bytes in all, the size
        // of a U-frame.
        const size_t frameLength = static_cast<size_t>(length) + 2;
        // An incomplete frame stays buffered until later bytes complete it.
        if (at + frameLength > have) break;
        // The parse lines a live run gives its own U-frames, before the frame.
        if (frameLength == 6 && b[at + 2] == iec104::U_STARTDT_ACT)
            PostParseText("发送 STARTDT_ACT", COLOR_BLACK);
        if (frameLength == 6 && b[at + 2] == iec104::U_STOPDT_ACT)
            PostParseText("发送 STOPDT_ACT", COLOR_BLACK);
        if (frameLength == 6 && b[at + 2] == iec104::U_TESTFR_ACT)
            PostParseText("发送 TESTFR_ACT", COLOR_BLACK);
        PostFrameText(FrameLogLine(true, b + at, frameLength), COLOR_BLUE);
        Stats().CountFrameSent(iec60870::ClassifyApdu(b + at, frameLength), frameLength, Now());
        // The commands the capture sent, so that their answers are read as a live run reads them.
        const size_t apci = static_cast<size_t>(iec104::kApciSize);
        // The size test comes first so that an I-frame without an ASDU is not passed on as an
        // empty command.
        if (frameLength > apci && iec104::FormatOf(b[at + 2]) == iec104::FRAME_I) {
            RecordSentCommand(b + at + apci, frameLength - apci);
        }
        at += frameLength;
    }
    // Removes what was consumed in one go; a partial frame moves to the front.
    m_replaySent.erase(m_replaySent.begin(), m_replaySent.begin() + static_cast<long>(at));
}

void CIec104Thread::FeedGap(bool fromMaster, uint64_t size) {
    PostFrameText(
        iec104::Format("报文捕获缺失: %s方向 %llu 字节未被捕获，从下一帧起继续解析",
                       fromMaster ? "发送" : "接收", static_cast<unsigned long long>(size)),
        COLOR_RED);
    // A frame begun before the gap can't be completed: bytes after it would be taken for its
    // missing tail. The other direction keeps its partial frame.
    if (fromMaster) {
        m_replaySent.clear();
    } else {
        m_replayReceived.Clear();
    }
}

// Stands in for the link's own frame handling: it sets the link state from the confirmations seen
// and writes nothing to a socket.
bool CIec104Thread::ReplayFrame(const iec104::Apci& apci, const uint8_t* frame) {
    FrameReceived(frame, apci.length);
    switch (apci.format) {
        case iec104::FRAME_U:
            ReportUFrame(apci.function);
            if (apci.function == iec104::U_STARTDT_CON) {
                m_nLinkState = LINK_ACTIVE;
                m_bReplayStopped = false;
            } else if (apci.function == iec104::U_STOPDT_CON) {
                m_nLinkState = LINK_DISCONNECTED;
                m_bReplayStopped = true;
            }
            break;
        case iec104::FRAME_S:
            LinkEvent({.kind = iec104::ApciEvent::Acknowledged, .seq = apci.receiveSeq});
            break;
        case iec104::FRAME_I:
            // Too short to hold an ASDU header, so it is logged as a frame but not interpreted.
            if (apci.length < static_cast<size_t>(iec104::kApciSize + iec104::kAsduHeaderSize))
                break;
            // Tests the stop flag rather than the link state, so a missing STARTDT_CON alone does
            // not block the I-frames of a capture begun mid-connection.
            if (m_bReplayStopped) {
                LinkEvent({.kind = iec104::ApciEvent::IFrameWhileStopped, .seq = apci.sendSeq});
                break;
            }
            // The capture's sequence numbers are taken as they are: no link state to check them
            // against.
            AsduReceived(frame + iec104::kApciSize, apci.length - iec104::kApciSize);
            break;
    }
    // For CApduFramer::Drain, true means carry on; false would discard the bytes still buffered.
    return true;
}

}  // namespace orvo
