// The 101 station's link procedures: the secondary side in unbalanced and
// balanced transmission, and in balanced transmission our own primary
// direction with its confirmations, repeats and test frames.

#include "sim/iec101/iec101_outstation_link.h"

#include "iec60870/asdu_types.h"
#include "sim/iec101/iec101_outstation.h"

namespace orvo::sim {

using namespace orvo::iec60870;
using namespace outstation101;

// Every frame of the station passes here. sent_ keeps the frame as built, before the checksum is
// spoilt, and a silent station records nothing because it returns first.
void CIec101Outstation::SendFrame(const Bytes& frame) {
    if (opt_.silent) return;
    sent_.push_back(frame);
    Bytes wire = frame;
    // The checksum is the last byte but one, ahead of the end character. The XOR with a non-zero
    // value is sure to change it, and the size test spares the single-character confirmation,
    // which has no checksum.
    if (opt_.badChecksums && wire.size() > 2) wire[wire.size() - 2] ^= 0x5A;
    writer_.Send(wire);
}

// Answers a request and keeps the answer, so that IsRepeat can send the same bytes again. Frames
// that answer nothing go through SendFrame and leave lastResponse_ alone.
void CIec101Outstation::Respond(const Bytes& frame) {
    lastResponse_ = frame;
    SendFrame(frame);
}

// The access demand bit shows class1_ as it is at this moment, so callers take out or queue their
// ASDUs before they build the control field.
uint8_t CIec101Outstation::SecondaryControl(uint8_t function) const {
    uint8_t control = function;
    // ACD only means something in unbalanced transmission.
    if (!opt_.balanced && !class1_.empty()) control |= CTRL_FCB_ACD;
    return control;
}

// True means the request was a repeat and has been answered from lastResponse_; the caller must
// stop there, or the same ASDU would be handled twice. Example: after a reset lastFcb_ is 0, so a
// frame with FCB 1 is new and sets it to 1; the same frame again matches and is a repeat.
bool CIec101Outstation::IsRepeat(const Ft12Frame& frame) {
    // Without FCV the frame count bit has no meaning, so the frame counts as new and lastFcb_
    // stays as it was.
    if (!(frame.control & CTRL_FCV_DFC)) return false;
    const int fcb = (frame.control & CTRL_FCB_ACD) ? 1 : 0;
    if (fcb == lastFcb_ && !lastResponse_.empty()) {
        ++repeats_;
        SendFrame(lastResponse_);
        return true;
    }
    lastFcb_ = fcb;
    return false;
}

void CIec101Outstation::HandleFrame(const Ft12Frame& frame) {
    received_.push_back(frame.raw);
    // A frame for another station on the line is not ours to answer.
    const int broadcast = opt_.format.linkAddrLen == 2 ? 0xFFFF : 0xFF;
    // A single-character confirmation carries no link address, so it passes unchecked. The
    // broadcast address is all ones in the configured address length.
    if (frame.kind != Ft12Frame::SingleAck && frame.linkAddr != opt_.linkAddr &&
        frame.linkAddr != broadcast) {
        ++foreignFrames_;
        return;
    }
    if (opt_.balanced)
        HandleBalanced(frame);
    else
        HandleUnbalanced(frame);
}

void CIec101Outstation::OnMasterReset() {
    masterReset_ = true;
    lastFcb_ = 0;  // the first frame after a reset carries FCB 1
}

void CIec101Outstation::HandleUnbalanced(const Ft12Frame& frame) {
    if (frame.kind != Ft12Frame::Fixed && frame.kind != Ft12Frame::Variable) return;
    if (!(frame.control & CTRL_PRM)) return;  // an unbalanced master sends only requests
    const uint8_t f = frame.control & 0x0F;
    // Reset and status requests skip the repeat check, since they must work whatever the frame
    // count bit was before.
    if (f != FN_RESET && f != FN_REQUEST_STATUS && IsRepeat(frame)) return;
    switch (f) {
        case FN_REQUEST_STATUS: {
            const Bytes answer = BuildFixed(opt_.format, SecondaryControl(S_STATUS), opt_.linkAddr);
            Respond(answer);
            // The second copy is sent only until the master has reset the link.
            if (opt_.doubleStatusOfLink && !masterReset_) SendFrame(answer);
            break;
        }
        case FN_RESET:
            OnMasterReset();
            // The queues are settled before the answer is built: with an end of initialisation
            // waiting, the confirmation already carries ACD and the master knows to ask for class
            // 1.
            class1_.clear();
            class2_.clear();
            if (opt_.endOfInit) class1_.push_back(EndOfInitAsdu());
            // The single character has no control field and so cannot show ACD; it stands in for a
            // confirmation only while class1_ is empty.
            if (opt_.ackWithE5 && class1_.empty())
                Respond({FT12_SINGLE_ACK});
            else
                Respond(BuildFixed(opt_.format, SecondaryControl(S_ACK), opt_.linkAddr));
            break;
        case FN_USER_CONFIRMED:
        case FN_USER_UNCONFIRMED:
            // Handled before the confirmation, so that any class 1 data queued on the way is
            // announced in it.
            HandleAsdu(frame.asdu);
            if (f == FN_USER_CONFIRMED) {
                if (opt_.ackWithE5 && class1_.empty())
                    Respond({FT12_SINGLE_ACK});
                else
                    Respond(BuildFixed(opt_.format, SecondaryControl(S_ACK), opt_.linkAddr));
            }
            break;
        case FN_CLASS1:
        case FN_CLASS2: {
            std::vector<Bytes>& queue = (f == FN_CLASS1 || class2_.empty()) ? class1_ : class2_;
            // A class 2 request is served from class2_ alone. If only class 1 data waits, the
            // answer is "no data" with ACD set, and the master has to fetch it by a class 1
            // request.
            const bool take = f == FN_CLASS1 ? !class1_.empty() : !class2_.empty();
            if (take) {
                Bytes asdu = queue.front();
                // Removed before SecondaryControl runs: when the last class 1 ASDU goes out, its
                // own frame must no longer announce more.
                queue.erase(queue.begin());
                Respond(
                    BuildVariable(opt_.format, SecondaryControl(S_USER_DATA), opt_.linkAddr, asdu));
            } else if (opt_.ackWithE5 && class1_.empty()) {
                Respond({FT12_SINGLE_ACK});
            } else {
                Respond(BuildFixed(opt_.format, SecondaryControl(S_NO_DATA), opt_.linkAddr));
            }
            break;
        }
        case FN_TEST:
            Respond(BuildFixed(opt_.format, SecondaryControl(S_ACK), opt_.linkAddr));
            break;
        default:
            Respond(BuildFixed(opt_.format, SecondaryControl(S_NOT_IMPLEMENTED), opt_.linkAddr));
            break;
    }
}

// Starts a new primary exchange: the frame stays in outstanding_ until it is confirmed or given
// up, and RunLinkTimers repeats it from there.
void CIec101Outstation::SendPrimaryFixed(uint8_t function) {
    outstanding_ =
        BuildFixed(opt_.format, static_cast<uint8_t>(CTRL_PRM | function), opt_.linkAddr);
    outstandingAt_ = Now();
    retries_ = 0;
    SendFrame(outstanding_);
}

void CIec101Outstation::SendUserData(const Bytes& asdu) {
    // The bit flips once for each new ASDU. Repeats resend outstanding_ unchanged, with the same
    // FCB, which is how the other side tells them from new data. ownFcb_ is false when the link
    // comes up, so the first ASDU carries FCB 1.
    ownFcb_ = !ownFcb_;
    const uint8_t control =
        CTRL_PRM | CTRL_FCV_DFC | (ownFcb_ ? CTRL_FCB_ACD : 0) | FN_USER_CONFIRMED;
    outstanding_ = BuildVariable(opt_.format, control, opt_.linkAddr, asdu);
    outstandingAt_ = Now();
    retries_ = 0;
    SendFrame(outstanding_);
}

void CIec101Outstation::HandleBalanced(const Ft12Frame& frame) {
    if (frame.kind == Ft12Frame::SingleAck) {
        // A single-character confirmation of our outstanding primary frame.
        if (own_ == OwnState::ResetSent) {
            own_ = OwnState::Up;
            ownFcb_ = false;
            outstanding_.clear();
            // Put in front, so that the end of initialisation leaves before anything already
            // queued.
            if (opt_.endOfInit) userQueue_.insert(userQueue_.begin(), EndOfInitAsdu());
        } else if (own_ == OwnState::Up) {
            outstanding_.clear();
        }
        return;
    }
    const uint8_t f = frame.control & 0x0F;
    if (frame.control & CTRL_PRM) {
        if (f != FN_RESET && f != FN_REQUEST_STATUS && IsRepeat(frame)) return;
        switch (f) {
            case FN_REQUEST_STATUS: {
                const Bytes answer = BuildFixed(opt_.format, S_STATUS, opt_.linkAddr);
                Respond(answer);
                if (opt_.doubleStatusOfLink && !masterReset_) SendFrame(answer);
                break;
            }
            case FN_RESET:
                OnMasterReset();
                Respond(BuildFixed(opt_.format, S_ACK, opt_.linkAddr));
                // The master starts over: so do we, with our direction and the
                // end of initialisation it waits for.
                if (opt_.initiateOwnLink && (own_ == OwnState::Idle || own_ == OwnState::Up)) {
                    userQueue_.clear();
                    own_ = OwnState::StatusRequested;
                    SendPrimaryFixed(FN_REQUEST_STATUS);
                }
                break;
            case FN_TEST:
                Respond(BuildFixed(opt_.format, S_ACK, opt_.linkAddr));
                break;
            case FN_USER_CONFIRMED:
                // Confirmed first, so whatever HandleAsdu sends follows the confirmation. Nothing
                // is lost by that order, as balanced answers carry no ACD.
                Respond(BuildFixed(opt_.format, S_ACK, opt_.linkAddr));
                if (frame.kind == Ft12Frame::Variable) HandleAsdu(frame.asdu);
                break;
            case FN_USER_UNCONFIRMED:
                if (frame.kind == Ft12Frame::Variable) HandleAsdu(frame.asdu);
                break;
            default:
                Respond(BuildFixed(opt_.format, S_NOT_IMPLEMENTED, opt_.linkAddr));
                break;
        }
        return;
    }
    // The master's answer to our primary frame.
    switch (f) {
        case S_STATUS:
            // A second status answer finds the state already at ResetSent and is ignored, so the
            // reset is sent once.
            if (own_ == OwnState::StatusRequested) {
                own_ = OwnState::ResetSent;
                SendPrimaryFixed(FN_RESET);
            }
            break;
        case S_ACK:
            if (own_ == OwnState::ResetSent) {
                own_ = OwnState::Up;
                ownFcb_ = false;
                outstanding_.clear();
                if (opt_.endOfInit) userQueue_.insert(userQueue_.begin(), EndOfInitAsdu());
            } else if (own_ == OwnState::Up) {
                outstanding_.clear();
            }
            break;
        case S_NACK:
            outstanding_.clear();
            break;
        default:
            break;
    }
}

// Our primary frame went unconfirmed: repeat it, then start our direction
// again; with nothing outstanding, test frames and queued user data go out.
void CIec101Outstation::RunLinkTimers() {
    if (!opt_.balanced) return;
    const uint32_t now = Now();
    if (!outstanding_.empty() && platform::TicksSince(now, outstandingAt_) >= opt_.retryMs) {
        // With maxRetries at 2 a frame goes out three times, the first sending and two repeats;
        // the next timeout gives it up and starts the link again or falls back to Idle.
        if (retries_ < opt_.maxRetries) {
            ++retries_;
            outstandingAt_ = now;
            SendFrame(outstanding_);
        } else {
            outstanding_.clear();
            if (opt_.initiateOwnLink) {
                own_ = OwnState::StatusRequested;
                SendPrimaryFixed(FN_REQUEST_STATUS);
            } else {
                own_ = OwnState::Idle;
            }
        }
        return;
    }
    // One primary frame at a time: nothing new starts until the last one is confirmed or given up.
    if (!outstanding_.empty()) return;

    // A requested test frame goes out in any link state, a periodic one only while the link is up.
    // User data then waits for its confirmation.
    if (testRequested_ || (opt_.testFrameMs > 0 && own_ == OwnState::Up &&
                           platform::TicksSince(now, lastTestAt_) >= opt_.testFrameMs)) {
        testRequested_ = false;
        lastTestAt_ = now;
        SendPrimaryFixed(FN_TEST);
        return;
    }
    if (own_ == OwnState::Up && !userQueue_.empty()) {
        Bytes asdu = userQueue_.front();
        userQueue_.erase(userQueue_.begin());
        SendUserData(asdu);
    }
}

}  // namespace orvo::sim
