#pragma once
// (kind, point) -> position in a mailbox's pending queue, for the points of
// one batch: how a newer value finds the pending one it replaces. Open
// addressing over one flat array, emptied at once by advancing an epoch.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvo::detail {

class PointIndex {
public:
    // The key of a (kind, point) pair.
    static uint64_t Key(int32_t kind, int32_t point) {
        return (static_cast<uint64_t>(static_cast<uint32_t>(kind)) << 32) |
               static_cast<uint32_t>(point);
    }

    // The position already stored for `key` (inserted = false), or `position`
    // after storing it (inserted = true).
    uint32_t FindOrInsert(uint64_t key, uint32_t position, bool& inserted);
    // Forgets every key. A table grown by a burst of many points shrinks
    // again once batches are small, so memory follows the load.
    void Clear();

private:
    struct Slot {
        uint64_t key = 0;
        uint32_t position = 0;
        uint32_t epoch = 0;  // the slot is in use while it equals epoch_
    };
    void Resize(size_t slots);

    std::vector<Slot> slots_;
    uint32_t epoch_ = 1;
    unsigned shift_ = 64;
    size_t used_ = 0;
};

}  // namespace orvo::detail
