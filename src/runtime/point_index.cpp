/*
 * An open-addressing hash table with linear probing. A slot is live while its stamp equals epoch_,
 * so Clear normally just advances the epoch. The slot count stays a power of two, which the mask
 * and shift rely on.
 */
#include "runtime/point_index.h"

namespace orvo::detail {

uint32_t PointIndex::FindOrInsert(uint64_t key, uint32_t position, bool& inserted) {
    // At most half the slots are used, so the probe below always meets a free one.
    if ((used_ + 1) * 2 > slots_.size()) Resize(slots_.empty() ? 64 : slots_.size() * 2);
    const size_t mask = slots_.size() - 1;
    // The product's top bits pick the slot: 64 slots give a shift of 58.
    size_t i = static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);
    while (true) {
        Slot& s = slots_[i];
        if (s.epoch != epoch_) {
            s = Slot{key, position, epoch_};
            ++used_;
            inserted = true;
            return position;
        }
        if (s.key == key) {
            inserted = false;
            return s.position;
        }
        i = (i + 1) & mask;
    }
}

void PointIndex::Clear() {
    const size_t usedInBatch = used_;
    used_ = 0;
    if (slots_.size() > 4096 && usedInBatch * 16 < slots_.size()) {
        epoch_ = 0;  // no slot is live: Resize carries nothing over
        Resize(slots_.size() / 4);
        return;
    }
    if (++epoch_ == 0) {  // after 2^32 batches: old stamps could match again
        for (Slot& s : slots_) s.epoch = 0;
        epoch_ = 1;
    }
}

void PointIndex::Resize(size_t slots) {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(slots, Slot{});
    shift_ = 64;
    for (size_t n = slots; n > 1; n >>= 1) --shift_;
    const uint32_t liveEpoch = epoch_;
    epoch_ = 1;
    used_ = 0;
    for (const Slot& s : old) {
        // Stale slots are dropped here; the rest are rehashed, since their place depends on the
        // table size.
        if (liveEpoch == 0 || s.epoch != liveEpoch) continue;
        bool inserted = false;
        FindOrInsert(s.key, s.position, inserted);
    }
}

}  // namespace orvo::detail
