// The 104 station's connection and APCI: one master at a time, STARTDT,
// STOPDT and TESTFR, the sequence numbers and the acknowledgements.

#include <chrono>

#include "iec60870/apci_codec.h"
#include "iec60870/asdu_types.h"
#include "sim/iec104/apci_framing.h"
#include "sim/iec104/iec104_outstation.h"

namespace orvo::sim {

using namespace orvo::iec104;
using namespace orvo::iec60870;

namespace {

// Carries one master's connection from accept to drop. ReadClient collects bytes in in_ and cuts
// them into APDUs, HandleFrame acts on each, and replies go through writer_ until FlushOut puts
// them on the socket. sentTimes_ has one entry per unacknowledged I-frame, oldest first, and
// serves both the window of k and t1; ackedVs_ is the number of its first entry. ASDUs that find
// the window full wait in held_ until Acknowledged makes room.
int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

void CIec104Outstation::Accept() {
    if (!server_.Accept()) return;  // one master at a time: the newest wins
    // Both directions start again at number 0 on a new connection, so nothing counted, buffered or
    // held for the previous master may remain.
    in_.clear();
    writer_.Restart();
    vs_ = vr_ = 0;
    unacked_ = 0;
    ackedVs_ = 0;
    sentTimes_.clear();
    held_.clear();
    lastHeard_ = clock_->Ticks();
    testPending_ = false;
    started_ = false;
    lastSpontUs_ = NowUs();
    spontCredit_ = 0;
    RecordConnection(true);
}

void CIec104Outstation::DropClient() {
    // Without this check a second drop would record another disconnection.
    if (!server_.HasClient()) return;
    server_.DropClient();
    in_.clear();
    writer_.Restart();
    started_ = false;
    sentTimes_.clear();
    held_.clear();
    RecordConnection(false);
}

void CIec104Outstation::ReadClient() {
    uint8_t buffer[8192];
    size_t n = 0;
    const CSimTcpServer::Io io = server_.Read(buffer, sizeof buffer, n);
    if (io == CSimTcpServer::Io::Closed) {
        DropClient();
        return;
    }
    if (io == CSimTcpServer::Io::Nothing) return;
    in_.insert(in_.end(), buffer, buffer + n);
    size_t pos = 0;
    // The length octet must be there before the size can be told: a length of 4 means 6 bytes in
    // all.
    while (in_.size() - pos >= 2) {
        if (in_[pos] != kStartByte) {
            ++pos;
            continue;
        }
        const size_t size = static_cast<size_t>(in_[pos + 1]) + 2;
        // An impossible length is told at once: what follows it is no APDU.
        if (config_.strictLink &&
            (in_[pos + 1] < kMinLengthOctet || in_[pos + 1] > kMaxLengthOctet)) {
            // Only the two octets seen are kept. The format is ignored because the frame is passed
            // as not framed.
            RecordFrame(&in_[pos], 2, false, FRAME_I);
            DropClient();
            return;
        }
        // An incomplete APDU stays in in_ for the next read.
        if (in_.size() - pos < size) break;
        HandleFrame(&in_[pos], size);
        pos += size;
        // HandleFrame may have dropped the master, which empties in_; the erase below would then
        // run past its end.
        if (!server_.HasClient()) return;
    }
    in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(pos));
}

void CIec104Outstation::HandleFrame(const uint8_t* frame, size_t size) {
    Apci apci;
    const bool framed = ParseApci(frame, size, apci);
    RecordFrame(frame, size, framed, apci.format);
    if (!framed) {
        if (config_.strictLink) DropClient();
        return;
    }
    lastHeard_ = clock_->Ticks();
    // Heard even when silent.
    if (apci.format != FRAME_U && !Acknowledged(apci.receiveSeq) && config_.strictLink) {
        DropClient();
        return;
    }
    // Past this point a silent station neither answers nor advances vr_.
    if (config_.silent) return;
    switch (apci.format) {
        case FRAME_U:
            if (apci.function == U_TESTFR_CON) testPending_ = false;
            if (apci.function == U_STARTDT_ACT && config_.confirmStartDt) {
                QueueU(U_STARTDT_CON);
                // The confirmation is queued first, so it precedes the end of initialisation and
                // any generated data.
                started_ = true;
                RecordStarted(true);
                if (config_.sendEndOfInit) QueueEndOfInit();
            } else if (apci.function == U_STOPDT_ACT) {
                QueueU(U_STOPDT_CON);
                started_ = false;
                RecordStarted(false);
            } else if (apci.function == U_TESTFR_ACT) {
                QueueU(U_TESTFR_CON);
            }
            break;
        case FRAME_S:
            break;
        case FRAME_I:
            if (config_.strictLink && apci.sendSeq != vr_) {
                DropClient();
                return;
            }
            // Follows the master's number even after a gap when strictLink is off: N(S) 7 while 3
            // was expected makes vr_ 8.
            vr_ = static_cast<uint16_t>((apci.sendSeq + 1) & kSeqMask);
            // With ackEvery at 8 the eighth I-frame brings the S-frame, unless an I-frame of our
            // own has reset the count in between.
            if (config_.acknowledge && ++unacked_ >= config_.ackEvery) {
                writer_.Send(apci::SFrame(vr_));
                unacked_ = 0;
            }
            if (size > size_t{kApciSize}) HandleAsdu(frame + kApciSize, size - kApciSize);
            break;
    }
}

bool CIec104Outstation::Acknowledged(uint16_t nr) {
    // Masked so that the difference survives the wrap. With ackedVs_ at 5, an N(R) of 8
    // acknowledges three frames; an N(R) of 4 gives a huge count and is refused.
    const size_t count = static_cast<size_t>((nr - ackedVs_) & kSeqMask);
    if (count > sentTimes_.size()) return false;  // nothing of ours: left as it is
    sentTimes_.erase(sentTimes_.begin(), sentTimes_.begin() + static_cast<std::ptrdiff_t>(count));
    ackedVs_ = nr & kSeqMask;
    // Each frame released takes a place in sentTimes_, so the loop ends when the window is full
    // again or nothing is held.
    while (!held_.empty() &&
           (config_.k <= 0 || sentTimes_.size() < static_cast<size_t>(config_.k))) {
        SendIFrame(held_.front());
        held_.pop_front();
    }
    return true;
}

void CIec104Outstation::TestIdleLine() {
    if (config_.t3Seconds == 0 || testPending_ || config_.silent) return;
    if (platform::TicksSince(clock_->Ticks(), lastHeard_) <= config_.t3Seconds * 1000u) return;
    QueueU(U_TESTFR_ACT);
    testPending_ = true;
    // Starts the quiet time anew; testPending_ holds back another test until the confirmation
    // arrives.
    lastHeard_ = clock_->Ticks();
}

// Frames are sent in order, so the first entry is the oldest and the only one that needs checking.
bool CIec104Outstation::T1Expired() const {
    return config_.t1Seconds > 0 && !sentTimes_.empty() &&
           platform::TicksSince(clock_->Ticks(), sentTimes_.front()) > config_.t1Seconds * 1000u;
}

void CIec104Outstation::QueueU(uint8_t function) {
    if (server_.HasClient()) writer_.Send(apci::UFrame(function));
}

void CIec104Outstation::QueueEndOfInit() {
    const uint16_t ca = config_.commonAddress;
    // Type, one object, cause, originator 0, common address low octet first, then a zero object
    // address and a zero cause of initialisation.
    QueueIFrame({M_EI_NA_1, 0x01, COT_INITIALISED, 0, static_cast<uint8_t>(ca),
                 static_cast<uint8_t>(ca >> 8), 0, 0, 0, 0});
}

void CIec104Outstation::QueueIFrame(const Bytes& asdu) {
    if (!server_.HasClient()) return;
    // At k unacknowledged I-frames the station waits for the master's acknowledgement.
    if (config_.k > 0 && (sentTimes_.size() >= static_cast<size_t>(config_.k) || !held_.empty())) {
        held_.push_back(asdu);
        return;
    }
    SendIFrame(asdu);
}

void CIec104Outstation::SendIFrame(const Bytes& asdu) {
    // Numbers are given here and not when an ASDU is queued, so a held one leaves with the current
    // N(S) and N(R).
    writer_.Send(apci::IFrame(vs_, vr_, asdu));
    ++vs_;
    sentTimes_.push_back(clock_->Ticks());
    unacked_ = 0;  // the I-frame carries the acknowledgement
    RecordSent(1, 0, 0);
}

void CIec104Outstation::FlushOut() {
    while (server_.HasClient() && writer_.ReadySize() > 0) {
        size_t n = 0;
        const CSimTcpServer::Io io = server_.Write(writer_.Ready(), writer_.ReadySize(), n);
        if (io == CSimTcpServer::Io::Closed) {
            DropClient();
            break;
        }
        // The socket takes no more for now; the unwritten rest stays in writer_ for the next call.
        if (io == CSimTcpServer::Io::Nothing) break;
        writer_.Written(n);
        RecordSent(0, 0, n);
    }
}

}  // namespace orvo::sim
