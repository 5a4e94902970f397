/*
 * Drives one link from the calling thread: Connect, Next, Idle and WaitClosed turn the loop, and
 * the nested Socket passes its callbacks on to the probe. Received octets gather in in_, Scan cuts
 * them into frames, and Handle updates the sequence state and queues each frame for Next. The send
 * methods all end in Write, which logs the octets and queues in out_ what the socket does not
 * take. Both directions share vr_, ackedVr_ and unacked_, so sending an I-frame can also settle an
 * acknowledgement.
 */
#include "conformance/probe_104.h"

#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstring>


namespace orvo::conformance {

using namespace orvo::iec104;

namespace {

// A plain master acknowledges a quiet link's I-frames this soon (well within t2).
constexpr int64_t kAckDelayMs = 500;

}  // namespace

// Deadlines built on this do not move when the wall clock is set.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

Bytes Frame104::Asdu() const {
    // An I-frame no longer than its APCI also gives an empty result.
    if (!IsI() || bytes.size() <= size_t{kApciSize}) return {};
    return Bytes(bytes.begin() + kApciSize, bytes.end());
}

class CProbe104::Socket : public platform::AsyncSocket {
public:
    Socket(platform::IoLoop& loop, CProbe104& probe) : AsyncSocket(loop), probe_(probe) {}

private:
    void OnConnect(int error) override { probe_.Connected(error); }
    void OnReceive(int) override { probe_.Readable(); }
    void OnClose(int) override { probe_.Closed(); }
    void OnSend(int) override { probe_.Writable(); }
    CProbe104& probe_;
};

CProbe104::CProbe104(Link104Settings settings) : settings_(std::move(settings)) {}

CProbe104::~CProbe104() {
    Close();
}

bool CProbe104::Connect(int timeoutMs, std::string& why) {
    // A probe can connect again: link state starts over here, while the log, the counters and the
    // withholding and TESTFR switches carry over.
    Close();
    socket_ = std::make_unique<Socket>(loop_, *this);
    if (settings_.tls) socket_->UseTls(settings_.tls);
    connectDone_ = false;
    closedByDevice_ = false;
    in_.clear();
    out_.clear();
    frames_.clear();
    vs_ = vr_ = ackedVr_ = deviceAck_ = 0;
    unacked_ = 0;
    const int error = socket_->Connect(settings_.address, settings_.port);
    if (error != 0) {
        why = std::string("连接失败: ") + std::strerror(error);
        socket_.reset();
        return false;
    }
    const int64_t end = NowMs() + timeoutMs;
    int64_t verdictSince = 0;
    while (!connectDone_ && NowMs() < end) {
        loop_.Turn(20);
        // A server that sends nothing after its handshake is taken at its word.
        if (socket_->AwaitsTlsVerdict()) {
            // Zero means the wait has not begun. If it is first seen at 1000 ms, ConfirmTls is
            // called once the clock passes 1300, provided the overall deadline has not ended the
            // loop.
            if (verdictSince == 0) verdictSince = NowMs();
            if (NowMs() - verdictSince > 300) socket_->ConfirmTls();
        }
    }
    if (!connectDone_ || connectError_ != 0) {
        // connectError_ counts only once connectDone_ is set, so the time-out is tested first. The
        // text is built before the reset because the TLS detail comes from the socket.
        why = !connectDone_ ? "连接超时"
              : connectError_ == platform::AsyncSocket::kTlsFailed
                  ? "TLS 握手失败: " + socket_->TlsFailureInfo().detail
                  : std::string("连接失败: ") + std::strerror(connectError_);
        socket_.reset();
        return false;
    }
    open_ = true;
    return true;
}

void CProbe104::Close() {
    if (socket_) {
        socket_->Close();
        socket_.reset();
    }
    open_ = false;
}

void CProbe104::Connected(int error) {
    connectDone_ = true;
    connectError_ = error;
}

void CProbe104::Readable() {
    uint8_t buffer[8192];
    for (;;) {
        const ssize_t n = socket_->Receive(buffer, sizeof buffer);
        if (n <= 0) break;
        in_.insert(in_.end(), buffer, buffer + n);
    }
    Scan();
}

void CProbe104::Closed() {
    // open_ is still false while connecting, so a failed attempt is not counted as a close by the
    // device.
    if (open_) closedByDevice_ = true;
    open_ = false;
}

void CProbe104::Writable() {
    if (out_.empty() || !socket_) return;
    const ssize_t n = socket_->Send(out_.data(), out_.size());
    // A partial send removes only the octets taken; the rest waits for the next notification.
    if (n > 0) out_.erase(out_.begin(), out_.begin() + n);
    if (out_.empty()) socket_->RequestWriteNotify(false);
}

void CProbe104::Scan() {
    size_t pos = 0;
    while (pos < in_.size()) {
        Apci apci;
        const ApciScan scan = ScanApci(in_.data() + pos, in_.size() - pos, apci);
        // An incomplete frame stays in in_ and is scanned again when more octets have arrived.
        if (scan == ApciScan::NeedMore) break;
        if (scan == ApciScan::Noise) {
            const size_t n = NoiseLength(in_.data() + pos, in_.size() - pos);
            log_.Add(false, in_.data() + pos, n);
            invalidOctets_ += n;
            pos += n;
            continue;
        }
        if (scan == ApciScan::Invalid) {
            log_.Add(false, in_.data() + pos, apci.length);
            invalidOctets_ += apci.length;
            pos += apci.length;
            continue;
        }
        Frame104 frame;
        frame.apci = apci;
        // The frame takes its own copy, since these octets are erased from in_ at the end of the
        // scan.
        frame.bytes.assign(in_.begin() + static_cast<std::ptrdiff_t>(pos),
                           in_.begin() + static_cast<std::ptrdiff_t>(pos + apci.length));
        pos += apci.length;
        Handle(std::move(frame));
    }
    in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(pos));
}

void CProbe104::Handle(Frame104 frame) {
    log_.Add(false, frame.bytes.data(), frame.bytes.size());
    const Apci& apci = frame.apci;
    // U-frames carry no N(R); I- and S-frames do.
    if (apci.format != FRAME_U) deviceAck_ = apci.receiveSeq;
    if (apci.format == FRAME_I) {
        // V(R) is taken from the frame's own N(S), not counted, so it stays in step with the
        // device after a gap. The 15-bit number wraps: 32767 gives 0.
        vr_ = static_cast<uint16_t>((apci.sendSeq + 1) & kSeqMask);
        if (unacked_++ == 0) oldestUnackedMs_ = NowMs();
        // With w = 8 the eighth unacknowledged I-frame brings the S-frame at once; fewer wait for
        // AckIfDue.
        if (!withholding_ && unacked_ >= settings_.w) SendS();
    } else if (apci.format == FRAME_U && apci.function == U_TESTFR_ACT) {
        ++testsFromDevice_;
        if (answerTests_) SendU(U_TESTFR_CON);
    }
    frames_.push_back(std::move(frame));
}

void CProbe104::AckIfDue() {
    // The age is that of the oldest unacknowledged frame, so a steady trickle cannot keep
    // postponing the S-frame.
    if (!withholding_ && unacked_ > 0 && open_ && NowMs() - oldestUnackedMs_ >= kAckDelayMs)
        SendS();
}

void CProbe104::Write(const Bytes& bytes) {
    if (!socket_ || !open_) return;
    log_.Add(true, bytes.data(), bytes.size());
    if (out_.empty()) {
        const ssize_t n = socket_->Send(bytes.data(), bytes.size());
        const size_t sent = n > 0 ? static_cast<size_t>(n) : 0;
        if (sent == bytes.size()) return;
        out_.insert(out_.end(), bytes.begin() + static_cast<std::ptrdiff_t>(sent), bytes.end());
        socket_->RequestWriteNotify(true);
        return;
    }
    // Earlier octets are still queued, so these must go behind them or frames would interleave on
    // the wire.
    out_.insert(out_.end(), bytes.begin(), bytes.end());
}

void CProbe104::SendRaw(const Bytes& bytes) {
    Write(bytes);
}

void CProbe104::SendU(uint8_t function) {
    Write(BuildUFrame(function));
}

void CProbe104::SendS() {
    SendS(vr_);
}

void CProbe104::SendS(uint16_t nr) {
    Write(BuildSFrame(nr));
    // Only the current V(R) settles the count. After a deliberately different N(R) the automatic
    // acknowledgement still falls due.
    if (nr == vr_) {
        ackedVr_ = vr_;
        unacked_ = 0;
    }
}

void CProbe104::SendI(const Bytes& asdu) {
    // With V(R) 5 and the last acknowledgement at 2, a withholding probe sends N(R) 2 and the
    // count stays.
    const uint16_t nr = withholding_ ? ackedVr_ : vr_;
    SendI(vs_, nr, asdu);
}

void CProbe104::SendI(uint16_t ns, uint16_t nr, const Bytes& asdu) {
    Write(BuildIFrame(ns, nr, asdu.data(), asdu.size()));
    vs_ = static_cast<uint16_t>((ns + 1) & kSeqMask);
    if (nr == vr_) {
        ackedVr_ = vr_;
        unacked_ = 0;
    }
}

std::optional<Frame104> CProbe104::Next(int timeoutMs) {
    const int64_t end = NowMs() + timeoutMs;
    for (;;) {
        // The queue comes before the open and time checks, so frames received before a close are
        // still delivered.
        if (!frames_.empty()) {
            Frame104 frame = std::move(frames_.front());
            frames_.pop_front();
            return frame;
        }
        if (!open_) return std::nullopt;
        const int64_t left = end - NowMs();
        if (left <= 0) return std::nullopt;
        // Slices of at most 50 ms let AckIfDue run during a long wait.
        loop_.Turn(static_cast<int>(left < 50 ? left : 50));
        if (socket_ && socket_->Pending()) Readable();
        AckIfDue();
    }
}

void CProbe104::Idle(int ms) {
    const int64_t end = NowMs() + ms;
    while (open_ && NowMs() < end) {
        const int64_t left = end - NowMs();
        loop_.Turn(static_cast<int>(left < 50 ? left : 50));
        if (socket_ && socket_->Pending()) Readable();
        AckIfDue();
    }
}

bool CProbe104::WaitClosed(int timeoutMs) {
    const int64_t end = NowMs() + timeoutMs;
    while (open_ && NowMs() < end) {
        const int64_t left = end - NowMs();
        loop_.Turn(static_cast<int>(left < 50 ? left : 50));
        if (socket_ && socket_->Pending()) Readable();
        AckIfDue();
    }
    // Frames that arrived during the wait stay queued for Next.
    return !open_;
}

}  // namespace orvo::conformance
