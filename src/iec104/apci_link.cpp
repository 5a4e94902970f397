#include "iec104/apci_link.h"

#include <cstring>

namespace orvo::iec104 {

namespace {

// Elapsed from `since` to `now` across the 32-bit wrap; a stamp after `now`
// (taken later in the same turn) has not begun.
int64_t Elapsed(uint32_t now, uint32_t since) {
    const int32_t d = static_cast<int32_t>(now - since);
    return d < 0 ? -1 : d;
}

int64_t Seconds(int32_t s) {
    return int64_t{s} * 1000;
}

Due AtOnce(bool armed, uint32_t now) {
    return Due{armed, now, -1};
}

}  // namespace

bool Passed(const Due& due, uint32_t now) {
    const int64_t elapsed = Elapsed(now, due.since);
    return due.armed && elapsed >= 0 && elapsed > due.limitMs;
}

int64_t MsUntil(const Due& due, uint32_t now) {
    if (!due.armed) return -1;
    const int64_t elapsed = Elapsed(now, due.since);
    // Strictly more than the limit: passed one millisecond after it ends.
    const int64_t left = due.limitMs + 1 - (elapsed < 0 ? 0 : elapsed);
    return left < 0 ? 0 : left;
}

int64_t EarlierWait(int64_t a, int64_t b) {
    if (a < 0) return b;
    if (b < 0) return a;
    return a < b ? a : b;
}

// ---- framing ----

uint8_t* CApduFramer::Space(size_t& room) {
    // Frames are handled as soon as they are whole, so at most one frame's
    // start is ever kept; a full buffer would mean nobody drains it.
    if (count_ >= kBufferSize) count_ = 0;
    room = kBufferSize - count_;
    return buf_ + count_;
}

void CApduFramer::Commit(size_t count) {
    count_ += count;
}

void CApduFramer::Discard(size_t count) {
    noise_.Add(buf_, count);
    Pop(count);
}

void CApduFramer::Pop(size_t count) {
    std::memmove(buf_, buf_ + count, count_ - count);
    count_ -= count;
}

// ---- the deadlines ----

const CApciLink::Deadline CApciLink::kDeadlines[] = {
    // Connected: STARTDT goes at once.
    {[](const CApciLink& l, uint32_t now) { return AtOnce(l.s_.phase == Phase::StartDue, now); },
     [](CApciLink& l, uint32_t now) {
         if (l.SendU(U_STARTDT_ACT)) {
             l.s_.phase = Phase::Starting;
             l.s_.tStartDtSent = now;
             l.Emit(ApciEvent::StartDtSent);
         }
         return true;
     }},
    // Starting: t1 without STARTDT_CON.
    {[](const CApciLink& l, uint32_t) {
         return Due{l.s_.phase == Phase::Starting, l.s_.tStartDtSent, Seconds(l.params_.t1)};
     },
     [](CApciLink& l, uint32_t) {
         l.Fail({.kind = ApciEvent::Fault, .fault = ApciFault::StartDtTimeout});
         return false;
     }},
    // The oldest I-frame sent, still unacknowledged after t1.
    {[](const CApciLink& l, uint32_t) {
         const bool armed = l.s_.phase == Phase::Active && !l.s_.sentTimes.empty();
         return Due{armed, armed ? l.s_.sentTimes.front() : 0, Seconds(l.params_.t1)};
     },
     [](CApciLink& l, uint32_t) {
         l.Fail({.kind = ApciEvent::Fault, .fault = ApciFault::T1});
         return false;
     }},
    // t3 without a frame: TESTFR.
    {[](const CApciLink& l, uint32_t) {
         return Due{l.s_.phase == Phase::Active && !l.s_.testPending, l.s_.tLastRecv,
                    Seconds(l.params_.t3)};
     },
     [](CApciLink& l, uint32_t now) {
         if (l.SendU(U_TESTFR_ACT)) {
             l.s_.testPending = true;
             l.s_.tTestSent = now;
             l.Emit(ApciEvent::TestSent);
         }
         return true;
     }},
    // t2 without TESTFR_CON.
    {[](const CApciLink& l, uint32_t) {
         return Due{l.s_.phase == Phase::Active && l.s_.testPending, l.s_.tTestSent,
                    Seconds(l.params_.t2)};
     },
     [](CApciLink& l, uint32_t) {
         l.Fail({.kind = ApciEvent::Fault, .fault = ApciFault::TestTimeout});
         return false;
     }},
    // A minute without a frame.
    {[](const CApciLink& l, uint32_t) {
         return Due{l.s_.phase == Phase::Active, l.s_.tLastRecv, kSilenceLimitMs};
     },
     [](CApciLink& l, uint32_t) {
         l.Fail({.kind = ApciEvent::Fault, .fault = ApciFault::Silence});
         return false;
     }},
    // After w I-frames, or t2_ack after the oldest of fewer (0 s: at once):
    // the device closes the connection when t1 passes without an
    // acknowledgement.
    {[](const CApciLink& l, uint32_t now) {
         return AtOnce(l.s_.phase == Phase::Active && l.s_.unackedRecv >= l.params_.w, now);
     },
     [](CApciLink& l, uint32_t) {
         l.AcknowledgePending();
         return true;
     }},
    {[](const CApciLink& l, uint32_t) {
         return Due{l.s_.phase == Phase::Active && l.s_.unackedRecv > 0, l.s_.tUnackedRecv,
                    l.params_.t2Ack > 0 ? Seconds(l.params_.t2Ack) : -1};
     },
     [](CApciLink& l, uint32_t) {
         l.AcknowledgePending();
         return true;
     }},
};

void CApciLink::Tick(uint32_t now) {
    for (const Deadline& d : kDeadlines) {
        if (Passed(d.due(*this, now), now) && !d.act(*this, now)) return;
    }
}

int64_t CApciLink::MsUntilDue(uint32_t now) const {
    int64_t soonest = -1;
    for (const Deadline& d : kDeadlines)
        soonest = EarlierWait(soonest, MsUntil(d.due(*this, now), now));
    return soonest;
}

// ---- connection ----

void CApciLink::Connected(uint32_t now) {
    Reset();
    s_.phase = Phase::StartDue;
    s_.tLastRecv = now;
}

void CApciLink::Reset() {
    if (!s_.waiting.empty()) {
        out_.LinkEvent({.kind = ApciEvent::WaitingDropped, .count = s_.waiting.size()});
    }
    noiseBefore_ += s_.framer.NoiseBytes();
    s_ = {};
}

void CApciLink::Fail(ApciEvent event) {
    s_.phase = Phase::Idle;
    out_.LinkEvent(event);
    if (!s_.waiting.empty()) {
        out_.LinkEvent({.kind = ApciEvent::WaitingDropped, .count = s_.waiting.size()});
        s_.waiting.clear();
    }
}

void CApciLink::Emit(ApciEvent::Kind kind) {
    out_.LinkEvent({.kind = kind});
}

// ---- receiving ----

void CApciLink::Feed(const uint8_t* data, size_t size, uint32_t now) {
    while (size > 0) {
        size_t room = 0;
        uint8_t* space = ReceiveSpace(room);
        const size_t n = size < room ? size : room;
        std::memcpy(space, data, n);
        Received(n);
        data += n;
        size -= n;
        Process(now);
    }
}

void CApciLink::Process(uint32_t now) {
    s_.framer.Drain(
        [this, now](const Apci& apci, const uint8_t* frame) { return FrameIn(apci, frame, now); },
        [this](const std::string& line, size_t count) { out_.NoiseDiscarded(line, count); });
}

bool CApciLink::FrameIn(const Apci& apci, const uint8_t* frame, uint32_t now) {
    out_.FrameReceived(frame, apci.length);
    s_.tLastRecv = now;
    switch (apci.format) {
        case FRAME_U:
            UFrameIn(apci.function);
            return true;
        case FRAME_S:
            out_.LinkEvent({.kind = ApciEvent::Acknowledged, .seq = apci.receiveSeq});
            return AcceptAcknowledgement(apci.receiveSeq);
        case FRAME_I:
            return IFrameIn(apci, frame, now);
    }
    return true;
}

void CApciLink::UFrameIn(uint8_t function) {
    switch (function) {
        case U_STARTDT_CON:
            s_.phase = Phase::Active;
            s_.stopped = false;
            Emit(ApciEvent::Started);
            break;
        case U_STOPDT_CON:
            s_.phase = Phase::Idle;
            s_.stopped = true;
            s_.stopPending = false;
            Emit(ApciEvent::Stopped);
            break;
        case U_TESTFR_ACT:
            Emit(ApciEvent::TestAnswered);
            SendU(U_TESTFR_CON);
            break;
        case U_TESTFR_CON:
            s_.testPending = false;
            Emit(ApciEvent::TestConfirmed);
            break;
        default:
            out_.LinkEvent({.kind = ApciEvent::UnknownU, .function = function});
            break;
    }
}

bool CApciLink::IFrameIn(const Apci& apci, const uint8_t* frame, uint32_t now) {
    if (apci.length < static_cast<size_t>(kApciSize) + 6) return true;  // no ASDU header
    const uint16_t ns = apci.sendSeq;
    if (s_.stopped) {
        // Data transfer is stopped: the frame is shown, not used, until STARTDT.
        out_.LinkEvent({.kind = ApciEvent::IFrameWhileStopped, .seq = ns});
        return true;
    }
    if (ns != s_.vr) {
        // A frame was lost (or repeated): acknowledging past it would claim
        // data never seen. The reconnect interrogates again.
        Fail({.kind = ApciEvent::Fault, .fault = ApciFault::WrongNs, .seq = ns, .low = s_.vr});
        return false;
    }
    if (!AcceptAcknowledgement(apci.receiveSeq)) return false;
    if (s_.unackedRecv++ == 0) s_.tUnackedRecv = now;
    s_.vr = static_cast<uint16_t>((ns + 1) & kSeqMask);
    out_.AsduReceived(frame + kApciSize, apci.length - kApciSize);
    return true;
}

bool CApciLink::AcceptAcknowledgement(uint16_t nr) {
    // N(R) may acknowledge any I-frame sent and not yet acknowledged, no more.
    if (((nr - s_.acked) & kSeqMask) > ((s_.vs - s_.acked) & kSeqMask)) {
        Fail({.kind = ApciEvent::Fault,
              .fault = ApciFault::WrongNr,
              .seq = nr,
              .low = s_.acked,
              .high = s_.vs});
        return false;
    }
    if (nr != s_.acked) {
        // The acknowledged frames leave the window (and t1); waiting ones take their place.
        size_t acked = static_cast<size_t>((nr - s_.acked) & kSeqMask);
        if (acked > s_.sentTimes.size()) acked = s_.sentTimes.size();
        s_.sentTimes.erase(s_.sentTimes.begin(), s_.sentTimes.begin() + static_cast<long>(acked));
        s_.acked = nr;
        if (!s_.waiting.empty()) SendWaiting(s_.tLastRecv);
    }
    return true;
}

// ---- sending ----

bool CApciLink::SendU(uint8_t function) {
    const std::vector<uint8_t> frame = BuildUFrame(function);
    return out_.WriteFrame(frame.data(), frame.size());
}

void CApciLink::AcknowledgePending() {
    if (s_.unackedRecv == 0) return;
    const std::vector<uint8_t> frame = BuildSFrame(s_.vr);
    if (out_.WriteFrame(frame.data(), frame.size())) s_.unackedRecv = 0;
}

bool CApciLink::StopDataTransfer() {
    // The device confirms STOPDT only once its I-frames are acknowledged.
    AcknowledgePending();
    if (!SendU(U_STOPDT_ACT)) return false;
    s_.stopPending = true;
    return true;
}

bool CApciLink::SendAsdu(const uint8_t* asdu, size_t size, uint32_t now) {
    if (s_.stopped || s_.stopPending) return false;  // data transfer stopped
    if (s_.waiting.empty() && UnackedSent() < params_.k) return TransmitIFrame(asdu, size, now);
    // k I-frames wait for their acknowledgement: this one goes out after the
    // ones already waiting, as the device acknowledges.
    if (s_.waiting.size() >= kMaxWaitingIFrames) {
        Emit(ApciEvent::QueueFull);
        return false;
    }
    s_.waiting.emplace_back(asdu, asdu + size);
    Emit(ApciEvent::Queued);
    return true;
}

bool CApciLink::TransmitIFrame(const uint8_t* asdu, size_t size, uint32_t now) {
    const std::vector<uint8_t> frame = BuildIFrame(s_.vs, s_.vr, asdu, size);
    // A frame not written was never sent: V(S) stays for the next one.
    if (!out_.WriteFrame(frame.data(), frame.size())) return false;
    s_.vs = static_cast<uint16_t>((s_.vs + 1) & kSeqMask);
    s_.sentTimes.push_back(now);
    s_.unackedRecv = 0;  // its N(R) acknowledges every I-frame received
    return true;
}

void CApciLink::SendWaiting(uint32_t now) {
    while (!s_.waiting.empty() && UnackedSent() < params_.k && s_.phase == Phase::Active &&
           !s_.stopped && !s_.stopPending) {
        const std::vector<uint8_t> asdu = std::move(s_.waiting.front());
        s_.waiting.pop_front();
        TransmitIFrame(asdu.data(), asdu.size(), now);
    }
}

}  // namespace orvo::iec104
