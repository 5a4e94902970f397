#pragma once
// The APCI link of the 104 master without a socket: received bytes and the
// clock go in, frames to write and what happened come out through
// IApciLinkOutput. It keeps k, w, t1, t2, t3, the sequence numbers, the
// send window and STARTDT/STOPDT/TESTFR; the thread that owns the socket
// feeds it and writes what it gives.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "iec60870/apci_codec.h"
#include "iec60870/noise_run.h"

namespace orvo::iec104 {

// A deadline: passed once more than `limitMs` has elapsed since `since`
// (-1: as soon as it is armed). A `since` stamped after `now` has not begun.
struct Due {
    bool armed = false;
    uint32_t since = 0;
    int64_t limitMs = 0;
};
bool Passed(const Due& due, uint32_t now);
// Milliseconds until `due` passes (0: passed), -1 when it is not armed.
int64_t MsUntil(const Due& due, uint32_t now);
// The earlier of two waits as MsUntil gives them (-1: none).
int64_t EarlierWait(int64_t a, int64_t b);

// Received bytes that framed nothing, in runs, and the whole APDUs among them.
class CApduFramer {
public:
    static constexpr size_t kBufferSize = 4096;

    // Where a read may put bytes, and how many fit; then how many it put.
    uint8_t* Space(size_t& room);
    void Commit(size_t count);
    // Hands each whole APDU at the start of the buffer to `frame(apci, bytes)`,
    // which returns false to end the stream (what is buffered is dropped);
    // each run of bytes that framed nothing, when it ends, to
    // `noise(line, count)`.
    template <class OnFrame, class OnNoise>
    void Drain(OnFrame&& frame, OnNoise&& noise);
    void Clear() { count_ = 0; }
    size_t Buffered() const { return count_; }
    uint64_t NoiseBytes() const { return noise_.Total(); }

private:
    void Discard(size_t count);
    void Pop(size_t count);

    uint8_t buf_[kBufferSize];
    size_t count_ = 0;
    iec60870::NoiseRun noise_;
};

struct ApciLinkParams {
    int32_t k = 12;      // I-frames sent unacknowledged at most
    int32_t w = 8;       // I-frames received before an acknowledgement goes at once
    int32_t t1 = 15;     // s: STARTDT_CON, and an acknowledgement of what was sent
    int32_t t2 = 10;     // s: TESTFR_CON
    int32_t t3 = 20;     // s: silence before TESTFR
    int32_t t2Ack = 10;  // s: the oldest I-frame received waits this long for its S-frame (0: none)
};

// Why the link gave up its connection.
enum class ApciFault {
    StartDtTimeout,  // no STARTDT_CON within t1
    T1,              // an I-frame sent, unacknowledged after t1
    TestTimeout,     // no TESTFR_CON within t2
    Silence,         // kSilenceLimitMs without a frame
    WrongNr,         // N(R) acknowledges I-frames never sent
    WrongNs,         // N(S) is not V(R): an I-frame lost or repeated
};

struct ApciEvent {
    enum Kind {
        StartDtSent,         // STARTDT_ACT written
        Started,             // STARTDT_CON: data transfer runs
        Stopped,             // STOPDT_CON: no I-frame until STARTDT
        TestSent,            // t3 passed without a frame: TESTFR_ACT written
        TestAnswered,        // TESTFR_ACT received; TESTFR_CON follows
        TestConfirmed,       // TESTFR_CON received
        UnknownU,            // `function`
        Acknowledged,        // an S-frame with N(R) `seq`
        IFrameWhileStopped,  // an I-frame N(S) `seq` received after STOPDT_CON: not taken
        Queued,              // k reached: the I-frame waits for an acknowledgement
        QueueFull,           // kMaxWaitingIFrames wait already: the I-frame is refused
        WaitingDropped,      // `count` waiting I-frames are given up with the connection
        Fault,               // `fault`: the connection is to be closed
    };
    Kind kind = Fault;
    ApciFault fault = ApciFault::T1;
    uint16_t seq = 0;      // Acknowledged, IFrameWhileStopped; WrongNr/WrongNs: the number received
    uint16_t low = 0;      // WrongNr: the oldest unacknowledged; WrongNs: V(R) expected
    uint16_t high = 0;     // WrongNr: V(S)
    uint8_t function = 0;  // UnknownU
    size_t count = 0;      // WaitingDropped
};

class IApciLinkOutput {
public:
    virtual ~IApciLinkOutput() = default;
    // Writes one frame; false when it was not written (the link then acts as
    // if it was never built: no sequence number, no timer).
    virtual bool WriteFrame(const uint8_t* frame, size_t size) = 0;
    // Each whole APDU received, before the link acts on it.
    virtual void FrameReceived(const uint8_t* frame, size_t size) = 0;
    // A run of discarded bytes ended: its line, and how many there were.
    virtual void NoiseDiscarded(const std::string& line, size_t count) = 0;
    // The ASDU of an I-frame received in sequence.
    virtual void AsduReceived(const uint8_t* asdu, size_t size) = 0;
    virtual void LinkEvent(const ApciEvent& event) = 0;
};

class CApciLink {
public:
    static constexpr uint32_t kSilenceLimitMs = 60000;
    // I-frames kept back by a full send window (k) at most, enough for a
    // script's burst of commands; more are refused.
    static constexpr size_t kMaxWaitingIFrames = 4096;

    enum class Phase {
        Idle,      // no connection, or it was given up
        StartDue,  // connected: STARTDT goes at the next Tick
        Starting,  // STARTDT_ACT sent, STARTDT_CON awaited
        Active,    // data transfer
    };

    explicit CApciLink(IApciLinkOutput& out) : out_(out) {}

    void SetParams(const ApciLinkParams& params) { params_ = params; }
    // A connection is up: everything starts over, STARTDT at the next Tick.
    void Connected(uint32_t now);
    // The connection is gone: everything back to its start; I-frames still
    // waiting are given up (WaitingDropped).
    void Reset();

    // Received bytes: where the socket may read into, then how many it read.
    uint8_t* ReceiveSpace(size_t& room) { return s_.framer.Space(room); }
    void Received(size_t count) { s_.framer.Commit(count); }
    // Frames and handles every whole APDU received so far.
    void Process(uint32_t now);
    // Bytes as read, framed and handled at once.
    void Feed(const uint8_t* data, size_t size, uint32_t now);

    // Acts on every deadline passed at `now`.
    void Tick(uint32_t now);
    // Milliseconds until the next deadline passes, -1 when none is armed.
    int64_t MsUntilDue(uint32_t now) const;

    // Sends an I-frame at once while fewer than k are unacknowledged, else
    // queues it behind those already waiting; false when refused (data
    // transfer stopped, the queue full, or the frame not written).
    bool SendAsdu(const uint8_t* asdu, size_t size, uint32_t now);
    // An S-frame for every I-frame received, if any is unacknowledged.
    void AcknowledgePending();
    // STOPDT_ACT; false when it was not written. I-frames are refused from here on.
    bool StopDataTransfer();
    bool StopPending() const { return s_.stopPending; }
    // STOPDT_CON never came: no longer waited for.
    void GiveUpStop() { s_.stopPending = false; }

    Phase GetPhase() const { return s_.phase; }
    uint16_t SendSeq() const { return s_.vs; }
    uint16_t RecvSeq() const { return s_.vr; }
    int32_t UnackedSent() const { return (s_.vs - s_.acked) & kSeqMask; }
    int32_t UnackedReceived() const { return s_.unackedRecv; }
    size_t WaitingIFrames() const { return s_.waiting.size(); }
    size_t BufferedBytes() const { return s_.framer.Buffered(); }
    uint64_t NoiseBytes() const { return noiseBefore_ + s_.framer.NoiseBytes(); }

private:
    // One row per deadline: when it passes, and what the link does then
    // (false: the connection was given up, later rows are not looked at).
    struct Deadline {
        Due (*due)(const CApciLink& link, uint32_t now);
        bool (*act)(CApciLink& link, uint32_t now);
    };
    static const Deadline kDeadlines[];

    // Everything that belongs to one connection; Reset assigns it anew.
    struct State {
        Phase phase = Phase::Idle;
        uint16_t vs = 0;
        uint16_t vr = 0;
        uint16_t acked = 0;  // oldest sent I-frame not yet acknowledged
        int32_t unackedRecv = 0;
        uint32_t tUnackedRecv = 0;  // when the oldest of them arrived
        uint32_t tLastRecv = 0;
        uint32_t tStartDtSent = 0;
        bool testPending = false;
        uint32_t tTestSent = 0;
        bool stopped = false;  // STOPDT_CON received: no I-frame until STARTDT
        bool stopPending = false;
        // I-frames (their ASDUs) waiting for the window, oldest first, and the
        // send time of every unacknowledged one, oldest first (t1).
        std::deque<std::vector<uint8_t>> waiting;
        std::deque<uint32_t> sentTimes;
        CApduFramer framer;
    };

    bool FrameIn(const Apci& apci, const uint8_t* frame, uint32_t now);
    void UFrameIn(uint8_t function);
    bool IFrameIn(const Apci& apci, const uint8_t* frame, uint32_t now);
    bool AcceptAcknowledgement(uint16_t nr);
    // The only place V(S) moves: after the frame carrying it was written.
    bool TransmitIFrame(const uint8_t* asdu, size_t size, uint32_t now);
    void SendWaiting(uint32_t now);
    bool SendU(uint8_t function);
    void Emit(ApciEvent::Kind kind);
    // Tells the fault, then gives the connection up.
    void Fail(ApciEvent event);

    IApciLinkOutput& out_;
    ApciLinkParams params_;
    State s_;
    uint64_t noiseBefore_ = 0;  // discarded by framers of earlier connections
};

template <class OnFrame, class OnNoise>
void CApduFramer::Drain(OnFrame&& frame, OnNoise&& noise) {
    for (;;) {
        Apci apci;
        const ApciScan scan = ScanApci(buf_, count_, apci);
        if (scan == ApciScan::NeedMore) break;
        if (scan == ApciScan::Noise) {
            // Not a frame start (a 0x68 in garbage is followed by an impossible
            // length): drop up to the next 0x68 and look again, so the frame
            // that follows the garbage is not swallowed.
            Discard(NoiseLength(buf_, count_));
            continue;
        }
        if (scan == ApciScan::Invalid) {
            // Its length frames it, but it is no APDU (an S- or U-frame with
            // more than its control field): dropped whole, so the frame after
            // it is found where its length says.
            Discard(apci.length);
            continue;
        }
        if (!noise_.Empty()) {
            const size_t n = noise_.Bytes();
            noise(noise_.TakeLine(), n);
        }
        if (!frame(apci, static_cast<const uint8_t*>(buf_))) {
            // The connection is gone; what is still buffered belongs to it.
            count_ = 0;
            return;
        }
        Pop(apci.length);
    }
    if (!noise_.Empty()) {
        const size_t n = noise_.Bytes();
        noise(noise_.TakeLine(), n);
    }
}

}  // namespace orvo::iec104
