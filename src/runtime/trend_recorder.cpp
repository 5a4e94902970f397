/*
 * Queues samples of the subscribed points under a lock and later moves them into one ring per
 * point, which the CSV export can merge by time. The lock covers the sorted key list and the
 * pending list; the series map and the drain buffer are used without it, so the subscribing,
 * draining and reading calls must stay on one thread.
 */
#include "runtime/trend_recorder.h"

#include <algorithm>

#include "iec60870/point_quality.h"
#include "runtime/records.h"

namespace orvo::trend {

TrendRecorder::TrendRecorder(size_t ringCapacity, size_t maxPending)
    : ringCapacity_(ringCapacity), maxPending_(maxPending) {}

bool TrendRecorder::Wanted(PointKey key) const {
    return std::binary_search(wanted_.begin(), wanted_.end(), key);
}

void TrendRecorder::Post(WindowMessage message) {
    if (message.msg != WM_POINT_UPDATE) return;
    if (const auto* update = std::get_if<PointUpdate>(&message.payload)) PostPoints(update, 1);
}

void TrendRecorder::PostPoints(const PointUpdate* points, size_t count) {
    // A cheap way out before the clock and the lock are touched. The flag is only a hint: the key
    // list, checked under the lock, decides.
    if (!any_.load(std::memory_order_acquire) || points == nullptr || count == 0) return;
    // Read once, so all updates of a batch share one receive time.
    const int64_t received = LocalMs(platform::LocalTime());
    std::lock_guard<std::mutex> lock(lock_);
    for (size_t i = 0; i < count; ++i) {
        const PointUpdate& u = points[i];
        const PointKey key = KeyOf(u.kind, u.point);
        if (!Wanted(key)) continue;
        std::optional<Sample> sample = MakeSample(u, received);
        if (!sample) {
            unplottable_.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        // A full list refuses the new sample and keeps the older ones; the loop goes on so that
        // each wanted sample lost is counted.
        if (pending_.size() >= maxPending_) {
            dropped_.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        pending_.push_back({key, *sample});
    }
}

void TrendRecorder::Subscribe(PointKey key) {
    std::unique_ptr<Kept>& s = series_[key];
    if (!s) s = std::make_unique<Kept>(Kept{SampleRing(ringCapacity_), 0});
    // The first subscriber sees 0 and registers the key; a second sees 1 and returns, which keeps
    // the key list free of duplicates.
    if (s->refs++ > 0) return;
    std::lock_guard<std::mutex> lock(lock_);
    wanted_.insert(std::lower_bound(wanted_.begin(), wanted_.end(), key), key);
    any_.store(true, std::memory_order_release);
}

void TrendRecorder::Unsubscribe(PointKey key) {
    auto it = series_.find(key);
    if (it == series_.end() || --it->second->refs > 0) return;
    // Frees the ring, so a pointer obtained from Series ends here. Samples posted before the key
    // leaves the list below may still be pending; Drain skips them.
    series_.erase(it);
    std::lock_guard<std::mutex> lock(lock_);
    auto w = std::lower_bound(wanted_.begin(), wanted_.end(), key);
    if (w != wanted_.end() && *w == key) wanted_.erase(w);
    any_.store(!wanted_.empty(), std::memory_order_release);
}

size_t TrendRecorder::Drain() {
    draining_.clear();
    {
        std::lock_guard<std::mutex> lock(lock_);
        // Only buffers change hands under the lock, so posting threads don't wait while the rings
        // are filled. The drain buffer was emptied above, which leaves the pending list empty.
        draining_.swap(pending_);
    }
    size_t moved = 0;
    PointKey lastKey = 0;
    Kept* last = nullptr;
    for (const Pending& p : draining_) {
        // Runs of one point cost a single map lookup. The null test forces a lookup for the first
        // sample, as key 0 is also a possible key (kind 0, point 0).
        if (last == nullptr || p.key != lastKey) {
            auto it = series_.find(p.key);
            last = it == series_.end() ? nullptr : it->second.get();
            lastKey = p.key;
            if (last == nullptr) continue;  // unsubscribed since it was posted
        }
        last->ring.Push(p.sample);
        ++moved;
    }
    // Keep the larger buffer for the posting side: the next swap reuses it.
    if (draining_.capacity() > (size_t{1} << 16)) draining_ = {};
    return moved;
}

const SampleRing* TrendRecorder::Series(PointKey key) const {
    auto it = series_.find(key);
    return it == series_.end() ? nullptr : &it->second->ring;
}

void TrendRecorder::ClearSamples() {
    {
        std::lock_guard<std::mutex> lock(lock_);
        // Pending samples go too, or the next Drain would bring old ones back into the emptied
        // rings. Subscriptions stay.
        pending_.clear();
    }
    for (auto& [key, s] : series_) s->ring.Clear();
}

void WriteTrendCsv(std::ostream& out, const std::vector<CsvSeries>& series) {
    out << "\xEF\xBB\xBF"
        << "时间,点号,值,品质\r\n";
    // Each series oldest first (a series whose times go back, as device time
    // tags may, is sorted; equal times keep their arrival order), then merged:
    // the earliest head goes next.
    std::vector<std::vector<uint32_t>> order(series.size());
    for (size_t i = 0; i < series.size(); ++i) {
        const SampleRing* r = series[i].ring;
        if (r == nullptr || r->Ordered()) continue;
        std::vector<uint32_t>& o = order[i];
        o.resize(r->Size());
        // Sorts indices, not samples, so the ring stays as it is. An index list left empty means
        // that ring order is used.
        for (size_t k = 0; k < o.size(); ++k) o[k] = static_cast<uint32_t>(k);
        std::stable_sort(o.begin(), o.end(),
                         [r](uint32_t a, uint32_t b) { return (*r)[a].t < (*r)[b].t; });
    }
    auto at = [&](size_t i, size_t k) -> const Sample& {
        const SampleRing& r = *series[i].ring;
        return order[i].empty() ? r[k] : r[order[i][k]];
    };
    std::vector<size_t> next(series.size(), 0);
    for (;;) {
        size_t pick = series.size();
        for (size_t i = 0; i < series.size(); ++i) {
            const SampleRing* r = series[i].ring;
            if (r == nullptr || next[i] >= r->Size()) continue;
            // The series count stands for "none picked yet". The strict comparison lets the
            // earlier series win a tie: heads at 100, 90 and 90 pick index 1.
            if (pick == series.size() || at(i, next[i]).t < at(pick, next[pick]).t) pick = i;
        }
        if (pick == series.size()) break;
        const Sample& s = at(pick, next[pick]++);
        out << LocalMsText(s.t) << ',' << series[pick].label << ',' << ValueText(s) << ','
            << QualityText(s.quality) << "\r\n";
    }
}

}  // namespace orvo::trend
