// What the 104 station sends of its own accord: spontaneous changes of its
// points and objects at the configured rate, and floods of values.

#include <chrono>

#include "iec60870/asdu_types.h"
#include "platform/local_time.h"
#include "sim/iec104/iec104_outstation.h"

namespace orvo::sim {

using namespace orvo::iec60870;

namespace {

// Produces the station's unrequested traffic and packs objects into ASDUs for the other answers as
// well. Spontaneous turns elapsed time into credit and spends one credit per changed object, while
// FloodMore works off floodRemaining_ with ASDUs built by FloodAsdu. Both need a started
// connection, stop adding once the writer holds kOutHighWater bytes and go on from their saved
// state at the next call.
constexpr SimAsduFormat kFormat104{2, 2, 3};
// An ASDU has at most 249 octets, 6 of them header. The 243 left hold one address and 48 short
// floats of 5 octets: 3 + 48 * 5 = 243.
constexpr size_t kMaxObjectBytes = 249 - 6;
// Generated data waits while this much is still unwritten.
constexpr size_t kOutHighWater = 256 * 1024;

// Steady time, apart from clock_: the spontaneous rate follows real time even when SetClock has
// put in another clock.
int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Status points change with CP56Time2a when the station says so.
uint8_t WithTimeTag(uint8_t ti) {
    if (ti == M_SP_NA_1) return M_SP_TB_1;
    if (ti == M_DP_NA_1) return M_DP_TB_1;
    return ti;
}

}  // namespace

std::vector<Bytes> CIec104Outstation::PointAsdus(const std::vector<SimObject>& points, uint8_t cot,
                                                 bool sequence, bool withTime,
                                                 uint16_t commonAddress) {
    if (!withTime) {
        return PackSimObjects(points, sequence ? SimPacking::AllRuns : SimPacking::Addressed,
                              kFormat104, commonAddress, cot, kMaxObjectBytes);
    }
    // The types are changed in a copy, so the caller's points keep their untimed type for later
    // interrogations.
    std::vector<SimObject> tagged = points;
    for (SimObject& p : tagged) p.ti = WithTimeTag(p.ti);
    return PackSimObjects(tagged, sequence ? SimPacking::AllRuns : SimPacking::Addressed,
                          kFormat104, commonAddress, cot, kMaxObjectBytes);
}

void CIec104Outstation::QueueObjects(const std::vector<SimObject>& objects, uint8_t cot,
                                     SimPacking packing) {
    for (const Bytes& a : PackSimObjects(objects, packing, kFormat104, config_.commonAddress, cot,
                                         kMaxObjectBytes)) {
        QueueIFrame(a);
    }
}

void CIec104Outstation::Spontaneous() {
    if (config_.spontaneousPerSecond <= 0 || (config_.points.empty() && config_.objects.empty()) ||
        !started_) {
        // Moving the mark while nothing may be sent keeps the idle time from turning into a burst
        // later.
        lastSpontUs_ = NowUs();
        return;
    }
    const int64_t now = NowUs();
    // At 10 changes per second, 250 ms add 2.5 credits: two changes go out and 0.5 is carried to
    // the next call.
    spontCredit_ += static_cast<double>(now - lastSpontUs_) * config_.spontaneousPerSecond / 1e6;
    lastSpontUs_ = now;
    if (spontCredit_ > 10000) spontCredit_ = 10000;
    std::vector<SimObject> changed;
    std::vector<SimObject> changedObjects;
    auto flush = [&] {
        for (const Bytes& a : PointAsdus(changed, COT_SPONTANEOUS, false,
                                         config_.spontaneousWithTime, config_.commonAddress)) {
            QueueIFrame(a);
        }
        QueueObjects(changedObjects, COT_SPONTANEOUS, SimPacking::Addressed);
        changed.clear();
        changedObjects.clear();
    };
    while (spontCredit_ >= 1 && writer_.Queued() < kOutHighWater) {
        spontCredit_ -= 1;
        const size_t total = config_.points.size() + config_.objects.size();
        // Round robin over both lists: with 3 points and 2 objects, indexes 0 to 2 are points, 3
        // and 4 objects, and 5 is the first point again.
        const size_t k = spontIndex_++ % total;
        if (k < config_.points.size()) {
            // A reference, so the change stays in the configuration and the next interrogation
            // reports it.
            SimObject& p = config_.points[k];
            ChangeSimObject(p);
            changed.push_back(p);
        } else {
            SimObject& o = config_.objects[k - config_.points.size()];
            ChangeSimObject(o);
            changedObjects.push_back(o);
        }
        // Counts the value only; SendIFrame counts the frame that carries it.
        RecordSent(0, 1, 0);
        if (changed.size() + changedObjects.size() >= 32) flush();
    }
    flush();
}

void CIec104Outstation::FloodMore() {
    if (floodRemaining_.load() == 0 || !started_ || !held_.empty()) return;
    while (floodRemaining_.load() > 0 && writer_.Queued() < kOutHighWater) {
        const uint64_t left = floodRemaining_.load();
        // With 100 values left and 48 per ASDU, the ASDUs carry 48, 48 and 4.
        const int n =
            static_cast<int>(left < static_cast<uint64_t>(floodPerAsdu_) ? left : floodPerAsdu_);
        QueueIFrame(FloodAsdu(n));
        // Advanced only after FloodAsdu has used it as the number of its first value.
        floodNext_ += static_cast<uint64_t>(n);
        RecordSent(0, static_cast<uint64_t>(n), 0);
        floodRemaining_ -= static_cast<uint64_t>(n);
    }
}

Bytes CIec104Outstation::FloodAsdu(int n) {
    // The top bit is SQ and the low seven the count: 48 objects in sequence give 0xB0.
    const uint8_t vsq = static_cast<uint8_t>((floodSequence_ ? 0x80 : 0) | n);
    Bytes a = kFormat104.Header(floodTi_, vsq, COT_SPONTANEOUS, config_.commonAddress);
    if (floodSequence_) kFormat104.PutIoa(a, floodIoa_);
    const platform::LocalTimeValue now = platform::LocalTime();
    SimObject o;
    o.ti = floodTi_;
    for (int i = 0; i < n; ++i) {
        if (!floodSequence_) kFormat104.PutIoa(a, floodIoa_ + static_cast<uint32_t>(i));
        // Values count on from one ASDU to the next and go from 9999 back to 0.
        o.value = static_cast<double>((floodNext_ + static_cast<uint64_t>(i)) % 10000);
        PutSimElement(a, o, now);
    }
    return a;
}

}  // namespace orvo::sim
