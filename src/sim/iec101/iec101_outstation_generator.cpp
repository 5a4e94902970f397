// What the 101 station sends of its own accord: spontaneous changes once the
// link is up, and the flood of unconfirmed measured values.

#include <algorithm>

#include "iec60870/asdu_types.h"
#include "sim/iec101/iec101_outstation.h"
#include "sim/iec101/iec101_outstation_link.h"

namespace orvo::sim {

using namespace orvo::iec60870;
using namespace outstation101;

void CIec101Outstation::SpontaneousChanges() {
    // The first single point (class 1) and the first short float (class 2).
    for (SimObject& p : opt_.points) {
        if (p.ti != M_SP_NA_1) continue;
        ChangeSimObject(p);
        QueueObjectAsdus({p}, COT_SPONTANEOUS, false, true);
        break;
    }
    for (SimObject& p : opt_.points) {
        if (p.ti != M_ME_NC_1) continue;
        ChangeSimObject(p);
        QueueObjectAsdus({p}, COT_SPONTANEOUS, false, false);
        break;
    }
    if (!opt_.objects.empty()) {
        SimObject& o = opt_.objects[nextSpontaneousObject_++ % opt_.objects.size()];
        ChangeSimObject(o);
        QueueObjectAsdus({o}, COT_SPONTANEOUS, false, true);
    }
}

void CIec101Outstation::RunGenerator() {
    const uint32_t now = Now();
    const bool ready = opt_.balanced ? own_ == OwnState::Up : masterReset_;
    if (opt_.spontaneousMs > 0 && ready) {
        if (!spontaneousStarted_) {
            spontaneousStarted_ = true;
            lastSpontaneousAt_ = now;
        } else if (platform::TicksSince(now, lastSpontaneousAt_) >= opt_.spontaneousMs) {
            lastSpontaneousAt_ = now;
            SpontaneousChanges();
        }
    }

    if (opt_.floodBytesPerSecond != floodRate_) {
        // A new rate counts its credit from now.
        floodRate_ = opt_.floodBytesPerSecond;
        floodAt_ = now;
        floodCredit_ = 0;
    }
    if (opt_.floodBytesPerSecond == 0) return;
    // Unconfirmed measured values paced to the line rate (balanced: user data
    // without confirmation; unbalanced: class 2 answers as fast as polled).
    const uint32_t elapsed = platform::TicksSince(now, floodAt_);
    floodAt_ = now;
    floodCredit_ += uint64_t{elapsed} * opt_.floodBytesPerSecond / 1000;
    floodCredit_ = std::min<uint64_t>(floodCredit_, opt_.floodBytesPerSecond);
    SimObject value;
    value.ti = M_ME_NC_1;
    for (;;) {
        value.address = static_cast<uint32_t>(0x4001 + floodValue_ % 64);
        value.value = static_cast<float>(floodValue_);
        const Bytes asdu = PackSimObjects({value}, SimPacking::Addressed, AsduFormat(),
                                          opt_.pubAddr, COT_SPONTANEOUS, kMaxObjectBytes)
                               .front();
        if (!opt_.balanced) {
            if (class2_.size() < 64) class2_.push_back(asdu), ++floodValue_, ++floodSent_;
            break;
        }
        const Bytes frame =
            BuildVariable(opt_.format, CTRL_PRM | FN_USER_UNCONFIRMED, opt_.linkAddr, asdu);
        if (floodCredit_ < frame.size() || writer_.Queued() > 8192) break;
        floodCredit_ -= frame.size();
        ++floodValue_;
        ++floodSent_;
        writer_.SendRaw(frame);
    }
}

}  // namespace orvo::sim
