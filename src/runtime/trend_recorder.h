#pragma once
// Keeps every value of the points that trend charts show. It is a window of
// the registry (VIEW_TRENDS): the masters' point posts reach it beside the
// data pane, but unlike the data pane's mailbox it coalesces nothing, so a
// chart sees each value the device sent, with the time it came.
//
// Posting threads only append to a pending list under a short lock, and only
// for points a chart asked for (nothing at all while no chart is open). The
// reader (the GUI thread) moves the pending samples into the rings with Drain;
// the rings belong to the reader alone, so a chart reduces a million samples
// without holding anything a master waits for.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "runtime/trend_series.h"
#include "runtime/window_message.h"

namespace orvo::trend {

using PointKey = uint64_t;
constexpr PointKey KeyOf(int32_t kind, int32_t point) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(kind)) << 32) |
           static_cast<uint32_t>(point);
}
constexpr int32_t KindOf(PointKey key) {
    return static_cast<int32_t>(key >> 32);
}
constexpr int32_t PointOf(PointKey key) {
    return static_cast<int32_t>(key & 0xFFFFFFFFu);
}

class TrendRecorder : public platform::Window {
public:
    // Samples waiting for the reader beyond this are dropped and counted (a
    // reader that stopped draining must not take the memory with it).
    static constexpr size_t kDefaultMaxPending = size_t{1} << 22;

    explicit TrendRecorder(size_t ringCapacity = SampleRing::kDefaultCapacity,
                           size_t maxPending = kDefaultMaxPending);

    // ---- any thread ----
    void Post(WindowMessage message) override;
    void PostPoints(const PointUpdate* points, size_t count) override;

    // ---- the reader's thread ----
    // Starts keeping the point's values (counted: each chart showing it asks once).
    void Subscribe(PointKey key);
    // The last chart showing the point let it go: its samples are freed.
    void Unsubscribe(PointKey key);
    // Moves pending samples into their rings; how many moved.
    size_t Drain();
    // Null while no chart shows the point.
    const SampleRing* Series(PointKey key) const;
    // Forgets the samples of every point (a new run starts from nothing).
    void ClearSamples();
    // Samples dropped because the reader fell behind, and updates that carried no value.
    uint64_t DroppedSamples() const { return dropped_.load(std::memory_order_relaxed); }
    uint64_t Unplottable() const { return unplottable_.load(std::memory_order_relaxed); }
    size_t RingCapacity() const { return ringCapacity_; }

private:
    struct Pending {
        PointKey key;
        Sample sample;
    };
    struct Kept {
        SampleRing ring;
        int refs = 0;
    };
    bool Wanted(PointKey key) const;  // under lock_

    const size_t ringCapacity_;
    const size_t maxPending_;
    std::atomic<bool> any_{false};
    std::atomic<uint64_t> dropped_{0};
    std::atomic<uint64_t> unplottable_{0};
    mutable std::mutex lock_;
    std::vector<PointKey> wanted_;                      // sorted; under lock_
    std::vector<Pending> pending_;                      // under lock_
    std::vector<Pending> draining_;                     // the reader's, swapped with pending_
    std::map<PointKey, std::unique_ptr<Kept>> series_;  // the reader's
};

// One series of a CSV export: its label ("遥测 5") and its samples.
struct CsvSeries {
    std::string label;
    const SampleRing* ring = nullptr;
};
// Writes "时间,点号,值,品质" and one line per sample, oldest first across all
// series (a series' arrival order where times are equal), each value as received (the
// shortest text that reads back as it). UTF-8 with a BOM, CR LF.
void WriteTrendCsv(std::ostream& out, const std::vector<CsvSeries>& series);

}  // namespace orvo::trend
