// The 104 outstation's objects of any monitor-direction type: interrogation
// answers, spontaneous changes and floods.

#include "iec104/iec104_frame.h"
#include "platform/local_time.h"
#include "sim/iec104/iec104_outstation.h"

namespace orvo::sim {

using namespace orvo::iec104;

namespace {

// Packs objects of any type into ASDUs with a six-octet header and hands them to QueueIFrame.
// SendObjects posts the caller's objects to the station's thread, interrogations pick theirs from
// config_.objects, and FloodAsdu builds its values directly from the flood fields. The packing and
// the flood fields carry no lock of their own, which is why the outside call goes through Post.
constexpr size_t kMaxObjectBytes = 249 - kAsduHeaderSize;
constexpr int kIoaSize = 3;

}  // namespace

void CIec104Outstation::SendObjects(std::vector<SimObject> objects, uint8_t cot) {
    // The task owns the objects, so the caller's list need not outlive the call.
    Post([this, objects = std::move(objects), cot] { QueueObjects(objects, cot, false); });
}

void CIec104Outstation::QueueObjects(const std::vector<SimObject>& objects, uint8_t cot,
                                     bool sequence) {
    if (objects.empty()) return;
    const uint16_t ca = config_.commonAddress;
    // The packer supplies type and VSQ for each ASDU; cause and common address are fixed for the
    // batch. Address 258 is written as 2, 1.
    auto header = [cot, ca](uint8_t ti, uint8_t vsq) {
        return std::vector<uint8_t>{
            ti, vsq, cot, 0, static_cast<uint8_t>(ca & 0xFF), static_cast<uint8_t>(ca >> 8)};
    };
    for (auto& a : PackSimObjects(objects, sequence, kIoaSize, kMaxObjectBytes, header)) {
        QueueIFrame(a);
    }
}

void CIec104Outstation::QueueInterrogatedObjects(bool totals, uint8_t cot) {
    std::vector<SimObject> answer;
    for (const SimObject& o : config_.objects) {
        // Totals answer only the counter interrogation, all other types only the general one.
        if (SimIsTotals(o.ti) == totals) answer.push_back(o);
    }
    QueueObjects(answer, cot, config_.giSequence);
}

std::vector<uint8_t> CIec104Outstation::FloodAsdu(int n) {
    const uint8_t ti = floodTi_;
    const uint8_t vsq = static_cast<uint8_t>((floodSequence_ ? 0x80 : 0) | n);
    std::vector<uint8_t> a = {ti,
                              vsq,
                              COT_SPONTANEOUS,
                              0,
                              static_cast<uint8_t>(config_.commonAddress & 0xFF),
                              static_cast<uint8_t>(config_.commonAddress >> 8)};
    auto putIoa = [&a](uint32_t ioa) {
        // Low octet first: 0x6001 becomes 01 60 00.
        for (int i = 0; i < kIoaSize; ++i) a.push_back(static_cast<uint8_t>(ioa >> (8 * i)));
    };
    // In sequence the single address stands before all elements; otherwise each element gets its
    // own, counted up from floodIoa_.
    if (floodSequence_) putIoa(floodIoa_);
    // Read once, so all elements of an ASDU share the same time.
    const platform::LocalTimeValue now = platform::LocalTime();
    SimObject o;
    o.ti = ti;
    for (int i = 0; i < n; ++i) {
        if (!floodSequence_) putIoa(floodIoa_ + static_cast<uint32_t>(i));
        o.value = static_cast<double>((floodNext_ + static_cast<uint64_t>(i)) % 10000);
        PutSimElement(a, o, now);
    }
    return a;
}

}  // namespace orvo::sim
