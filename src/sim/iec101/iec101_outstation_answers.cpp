// The application answers of the 101 outstation: interrogations, commands,
// and the timers that send spontaneous data and the flood.

#include <cmath>
#include <cstdio>

#include "iec60870/asdu_types.h"
#include "sim/iec101/iec101_outstation.h"
#include "sim/iec101/iec101_outstation_link.h"

namespace orvo::sim {

using namespace orvo::iec60870;
using namespace outstation101;

void CIec101Outstation::QueueResponse(const Bytes& asdu, bool classOne) {
    if (opt_.balanced)
        userQueue_.push_back(asdu);
    else if (classOne)
        class1_.push_back(asdu);
    else
        class2_.push_back(asdu);
}

void CIec101Outstation::QueueInterrogation(const Bytes& request) {
    Bytes con = request;
    con[2] = COT_ACT_CON;
    QueueResponse(con, true);
    for (Bytes& asdu :
         PackObjects(opt_.format, opt_.pubAddr, M_SP_NA_1, COT_INTERROGATED, opt_.singlePoints, 1,
                     opt_.sequenceAnswers, [](Bytes&out, const SimSinglePoint&p) {
                         out.push_back(static_cast<uint8_t>(p.value & 1));
                     }))
        QueueResponse(asdu, true);
    for (Bytes& asdu :
         PackObjects(opt_.format, opt_.pubAddr, M_ME_NC_1, COT_INTERROGATED, opt_.measured, 5,
                     opt_.sequenceAnswers, [](Bytes&out, const SimMeasured&p) {
                         PutFloat(out, p.value);
                         out.push_back(0);
                     }))
        QueueResponse(asdu, true);
    QueueInterrogatedObjects(false, COT_INTERROGATED);
    Bytes term = request;
    term[2] = COT_ACT_TERM;
    QueueResponse(term, true);
}

void CIec101Outstation::QueueCounterInterrogation(const Bytes& request) {
    Bytes con = request;
    con[2] = COT_ACT_CON;
    QueueResponse(con, true);
    uint8_t sequence = 0;
    for (Bytes& asdu :
         PackObjects(opt_.format, opt_.pubAddr, M_IT_NA_1, COT_COUNTER_INTERROGATED, opt_.totals, 5,
                     opt_.sequenceAnswers, [&sequence](Bytes&out, const SimTotal&p) {
                         PutI32(out, p.value);
                         out.push_back(sequence++ & 0x1F);
                     }))
        QueueResponse(asdu, true);
    QueueInterrogatedObjects(true, COT_COUNTER_INTERROGATED);
    Bytes term = request;
    term[2] = COT_ACT_TERM;
    QueueResponse(term, true);
}

void CIec101Outstation::AnswerCommand(const AsduHeader& header, const Bytes& asdu,
                                      ConfirmMode mode) {
    if (mode == ConfirmMode::None) return;
    const uint8_t cause = header.cot & COT_CAUSE_MASK;
    Bytes answer = asdu;
    if (cause == COT_ACTIVATION)
        answer[2] = COT_ACT_CON;
    else if (cause == COT_DEACTIVATION)
        answer[2] = COT_DEACT_CON;
    else {
        answer[2] = COT_UNKNOWN_CAUSE | COT_NEGATIVE;
        QueueResponse(answer, true);
        return;
    }
    if (mode == ConfirmMode::Negative) {
        answer[2] |= COT_NEGATIVE;
        QueueResponse(answer, true);
        return;
    }
    QueueResponse(answer, true);
    // An executed command (select bit clear) ends with its termination.
    const size_t qualifier = header.headerLength + (header.ti == C_SE_NC_1 ? 6 : 2);
    const bool select = qualifier < asdu.size() && (asdu[qualifier] & 0x80);
    if (cause == COT_ACTIVATION && !select && opt_.terminations) {
        Bytes term = asdu;
        term[2] = COT_ACT_TERM;
        QueueResponse(term, true);
    }
}

void CIec101Outstation::HandleAsdu(const Bytes& asdu) {
    AsduHeader header;
    if (!ParseAsduHeader(opt_.format, asdu, header)) return;
    asdus_.push_back(
        {header.ti, header.cot, header.commonAddr,
         Bytes(asdu.begin() + static_cast<std::ptrdiff_t>(header.headerLength), asdu.end())});
    const uint8_t cause = header.cot & COT_CAUSE_MASK;
    switch (header.ti) {
        case C_IC_NA_1:
        case C_CI_NA_1:
            if (cause == COT_ACTIVATION) {
                if (header.ti == C_IC_NA_1)
                    QueueInterrogation(asdu);
                else
                    QueueCounterInterrogation(asdu);
            } else {
                Bytes answer = asdu;
                answer[2] =
                    cause == COT_DEACTIVATION ? COT_DEACT_CON : (COT_UNKNOWN_CAUSE | COT_NEGATIVE);
                QueueResponse(answer, true);
            }
            break;
        case C_CS_NA_1: {
            Bytes answer = asdu;
            answer[2] = cause == COT_ACTIVATION ? COT_ACT_CON : (COT_UNKNOWN_CAUSE | COT_NEGATIVE);
            QueueResponse(answer, true);
            break;
        }
        case C_SC_NA_1:
            AnswerCommand(header, asdu, opt_.controlConfirm);
            break;
        case C_SE_NC_1:
            AnswerCommand(header, asdu, opt_.setpointConfirm);
            break;
        default: {
            Bytes answer = asdu;
            answer[2] = COT_UNKNOWN_TYPE | COT_NEGATIVE;
            QueueResponse(answer, true);
            break;
        }
    }
}

void CIec101Outstation::RunTimers() {
    const uint32_t now = Now();
    const bool ready = opt_.balanced ? own_ == OwnState::Up : masterReset_;

    if (opt_.spontaneousMs > 0 && ready) {
        if (!spontaneousStarted_) {
            spontaneousStarted_ = true;
            lastSpontaneousAt_ = now;
        } else if (platform::TicksSince(now, lastSpontaneousAt_) >= opt_.spontaneousMs) {
            lastSpontaneousAt_ = now;
            if (!opt_.singlePoints.empty()) {
                SimSinglePoint& p = opt_.singlePoints.front();
                p.value ^= 1;
                ChangeSinglePoint(p.address, p.value);
            }
            if (!opt_.measured.empty()) {
                SimMeasured& m = opt_.measured.front();
                m.value += 1.0f;
                ChangeMeasured(m.address, m.value);
            }
            SpontaneousObject();
        }
    }

    if (opt_.floodBytesPerSecond > 0) {
        // Unconfirmed measured values paced to the line rate (balanced: user data
        // without confirmation; unbalanced: class 2 answers as fast as polled).
        const uint32_t elapsed = platform::TicksSince(now, floodAt_);
        floodAt_ = now;
        floodCredit_ += uint64_t{elapsed} * opt_.floodBytesPerSecond / 1000;
        floodCredit_ = std::min<uint64_t>(floodCredit_, opt_.floodBytesPerSecond);
        for (;;) {
            Bytes asdu =
                BuildAsduHeader(opt_.format, M_ME_NC_1, 1, COT_SPONTANEOUS, 0, opt_.pubAddr);
            PutU16(asdu, 0x4001 + floodValue_ % 64);
            PutFloat(asdu, static_cast<float>(floodValue_));
            asdu.push_back(0);
            const Bytes frame =
                BuildVariable(opt_.format, CTRL_PRM | FN_USER_UNCONFIRMED, opt_.linkAddr, asdu);
            if (!opt_.balanced) {
                if (class2_.size() < 64) class2_.push_back(asdu), ++floodValue_, ++floodSent_;
                break;
            }
            if (floodCredit_ < frame.size() || out_.size() > 8192) break;
            floodCredit_ -= frame.size();
            ++floodValue_;
            ++floodSent_;
            out_.insert(out_.end(), frame.begin(), frame.end());
        }
    }

    if (!opt_.balanced) return;

    // Our primary frame went unconfirmed: repeat it, then start our direction again.
    if (!outstanding_.empty() && platform::TicksSince(now, outstandingAt_) >= opt_.retryMs) {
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
    if (!outstanding_.empty()) return;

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
