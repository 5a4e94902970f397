#include "runtime/mailbox.h"

#include <cstdio>
#include <thread>
#include <utility>

#include "runtime/records.h"
#include "runtime/wnd_info.h"

namespace orvo {

namespace detail {

uint32_t PointIndex::FindOrInsert(uint64_t key, uint32_t position, bool& inserted) {
    if ((used_ + 1) * 2 > slots_.size()) Resize(slots_.empty() ? 64 : slots_.size() * 2);
    const size_t mask = slots_.size() - 1;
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
        if (liveEpoch == 0 || s.epoch != liveEpoch) continue;
        bool inserted = false;
        FindOrInsert(s.key, s.position, inserted);
    }
}

}  // namespace detail

// One thread for the whole process that delivers the wakes the interval held
// back. It never holds its own lock while it calls into a mailbox, and a
// mailbox going away waits until a call into it has returned.
class WakeTimer {
public:
    static WakeTimer& Instance() {
        static WakeTimer* timer = new WakeTimer;  // lives until the process ends
        return *timer;
    }

    void Schedule(Mailbox* box, std::chrono::steady_clock::time_point due) {
        std::lock_guard<std::mutex> lock(lock_);
        bool earliest = true;
        bool found = false;
        for (auto& e : entries_) {
            if (e.box == box) {
                e.due = due;
                found = true;
            } else if (e.due <= due) {
                earliest = false;
            }
        }
        if (!found) entries_.push_back({due, box});
        if (!started_) {
            started_ = true;
            std::thread([this] { Run(); }).detach();
        }
        if (earliest) changed_.notify_one();
    }

    void Cancel(Mailbox* box) {
        std::unique_lock<std::mutex> lock(lock_);
        std::erase_if(entries_, [box](const Entry& e) { return e.box == box; });
        fired_.wait(lock, [&] { return firing_ != box; });
        // The call that just returned may have scheduled the box again.
        std::erase_if(entries_, [box](const Entry& e) { return e.box == box; });
    }

private:
    struct Entry {
        std::chrono::steady_clock::time_point due;
        Mailbox* box;
    };

    void Run() {
        std::unique_lock<std::mutex> lock(lock_);
        while (true) {
            if (entries_.empty()) {
                changed_.wait(lock);
                continue;
            }
            auto next = entries_.begin();
            for (auto it = entries_.begin(); it != entries_.end(); ++it)
                if (it->due < next->due) next = it;
            if (next->due > std::chrono::steady_clock::now()) {
                changed_.wait_until(lock, next->due);
                continue;
            }
            Mailbox* box = next->box;
            entries_.erase(next);
            firing_ = box;
            lock.unlock();
            box->OnWakeTimer();
            lock.lock();
            firing_ = nullptr;
            fired_.notify_all();
        }
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::condition_variable fired_;
    std::vector<Entry> entries_;  // one per mailbox with a held-back wake: few
    Mailbox* firing_ = nullptr;
    bool started_ = false;
};

namespace {
std::atomic<int64_t> g_defaultWakeIntervalMs{Mailbox::kDefaultWakeInterval.count()};
}  // namespace

void Mailbox::SetDefaultWakeInterval(std::chrono::milliseconds interval) {
    g_defaultWakeIntervalMs.store(interval.count(), std::memory_order_relaxed);
}

std::chrono::milliseconds Mailbox::DefaultWakeInterval() {
    return std::chrono::milliseconds(g_defaultWakeIntervalMs.load(std::memory_order_relaxed));
}

Mailbox::Mailbox(size_t maxPendingLines, std::chrono::milliseconds wakeInterval,
                 size_t maxPendingTextBytes)
    : maxLines_(maxPendingLines),
      maxTextBytes_(maxPendingTextBytes),
      wakeAtLines_(maxPendingLines / 2 > 0 ? maxPendingLines / 2 : 1),
      wakeAtPending_(maxPendingLines / 2 > 0 ? maxPendingLines / 2 : 1),
      wakeInterval_(wakeInterval) {}

void Mailbox::KeepNewestText(size_t maxLines, size_t maxBytes) {
    std::lock_guard<std::mutex> lock(lock_);
    keepNewest_ = true;
    maxLines_ = maxLines > 0 ? maxLines : 1;
    maxTextBytes_ = maxBytes > 0 ? maxBytes : 1;
    wakeAtLines_ = maxLines_;
}

uint64_t Mailbox::TakeOldestDropped() {
    std::lock_guard<std::mutex> lock(lock_);
    return std::exchange(oldestDropped_, 0);
}

void Mailbox::DropOldestTextLocked() {
    while ((pendingLines_ > maxLines_ || pendingTextBytes_ > maxTextBytes_) &&
           oldestCursor_ < queue_.size()) {
        WindowMessage& m = queue_[oldestCursor_++];
        if (!std::holds_alternative<TextBuffer>(m.payload)) continue;
        const size_t cost = CostOf(m);
        pendingTextBytes_ -= cost;
        pendingBytes_ -= cost;
        --pendingLines_;
        ++oldestDropped_;
        ++droppedTotal_;
        m = WindowMessage{};  // a hole, taken out in TakeBatch
        ++holes_;
    }
}

Mailbox::~Mailbox() {
    bool timerUsed;
    {
        std::lock_guard<std::mutex> lock(lock_);
        timerUsed = timerUsed_;
    }
    if (timerUsed) WakeTimer::Instance().Cancel(this);
}

void Mailbox::SetWakeup(std::function<void()> wakeup) {
    std::lock_guard<std::mutex> lock(lock_);
    wakeup_ = std::move(wakeup);
}

void Mailbox::SetSendHandler(std::function<intptr_t(uint32_t, intptr_t, intptr_t)> handler) {
    std::lock_guard<std::mutex> lock(lock_);
    sendHandler_ = std::move(handler);
}

void Mailbox::SetHasHandle(bool hasHandle) {
    hasHandle_.store(hasHandle, std::memory_order_release);
}

bool Mailbox::HasHandle() const {
    return hasHandle_.load(std::memory_order_acquire);
}

size_t Mailbox::CostOf(const WindowMessage& m) {
    size_t cost = sizeof(WindowMessage);
    if (const auto* text = std::get_if<TextBuffer>(&m.payload)) cost += text->text.capacity();
    return cost;
}

namespace {

uint64_t PointKey(const PointUpdate& p) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(p.kind)) << 32) |
           static_cast<uint32_t>(p.point);
}

}  // namespace

bool Mailbox::ArrangeWakeLocked(bool urgent, std::function<void()>& wake) {
    if (wake_ == WakeState::Woken) return false;  // the owner will take this batch
    if (wake_ == WakeState::Deferred && !urgent) return false;
    const Clock::time_point now = Clock::now();
    if (!urgent && everWoken_ && now - lastWake_ < wakeInterval_) {
        wake_ = WakeState::Deferred;
        dueAt_ = lastWake_ + wakeInterval_;
        if (wakeup_) {
            timerUsed_ = true;
            WakeTimer::Instance().Schedule(this, dueAt_);
        }
        return false;
    }
    wake_ = WakeState::Woken;
    everWoken_ = true;
    lastWake_ = now;
    ++wakes_;
    wake = wakeup_;
    return true;
}

void Mailbox::Fire(const std::function<void()>& wake) {
    pendingCv_.notify_all();
    if (wake) wake();
}

void Mailbox::OnWakeTimer() {
    std::function<void()> wake;
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (wake_ != WakeState::Deferred) return;  // woken or drained meanwhile
        const Clock::time_point now = Clock::now();
        if (now < dueAt_) {
            WakeTimer::Instance().Schedule(this, dueAt_);
            return;
        }
        wake_ = WakeState::Woken;
        lastWake_ = now;
        ++wakes_;
        wake = wakeup_;
    }
    Fire(wake);
}

void Mailbox::Post(WindowMessage message) {
    std::function<void()> wake;
    if (Enqueue(std::move(message), wake)) Fire(wake);
}

bool Mailbox::Enqueue(WindowMessage&& message, std::function<void()>& wake) {
    std::lock_guard<std::mutex> lock(lock_);
    bool urgent = false;
    if (auto* point = std::get_if<PointUpdate>(&message.payload)) {
        bool inserted = false;
        const uint32_t at = pointIndex_.FindOrInsert(
            PointKey(*point), static_cast<uint32_t>(queue_.size()), inserted);
        if (!inserted) {
            // Latest value wins, position kept; lParam counts the posts it replaced.
            message.lParam = queue_[at].lParam + 1;
            queue_[at] = std::move(message);
            return false;
        }
        urgent = ++pendingPoints_ >= wakeAtPending_;
    } else if (std::holds_alternative<TextBuffer>(message.payload)) {
        const size_t bytes = CostOf(message);
        if (!keepNewest_ &&
            (pendingLines_ >= maxLines_ || pendingTextBytes_ + bytes > maxTextBytes_)) {
            ++droppedSinceBatch_[message.msg];
            ++droppedTotal_;
            return ArrangeWakeLocked(true, wake);  // the owner must see the report
        }
        pendingTextBytes_ += bytes;
        urgent = ++pendingLines_ >= wakeAtLines_ || pendingTextBytes_ >= maxTextBytes_ / 2;
    } else {
        urgent = true;  // results and view requests are never held back
    }
    pendingBytes_ += CostOf(message);
    if (pendingBytes_ > peakBytes_) peakBytes_ = pendingBytes_;
    queue_.push_back(std::move(message));
    if (keepNewest_ && (pendingLines_ > maxLines_ || pendingTextBytes_ > maxTextBytes_)) {
        DropOldestTextLocked();
    }
    return ArrangeWakeLocked(urgent, wake);
}

void Mailbox::PostPoints(const PointUpdate* points, size_t count) {
    std::function<void()> wake;
    {
        std::lock_guard<std::mutex> lock(lock_);
        const size_t before = queue_.size();
        for (size_t i = 0; i < count; ++i) {
            bool inserted = false;
            const uint32_t at = pointIndex_.FindOrInsert(
                PointKey(points[i]), static_cast<uint32_t>(queue_.size()), inserted);
            if (inserted) {
                queue_.push_back(WindowMessage{WM_POINT_UPDATE, 0, 0, points[i]});
            } else {
                std::get<PointUpdate>(queue_[at].payload) = points[i];
                ++queue_[at].lParam;  // as Post counts the posts a value replaced
            }
        }
        const size_t added = queue_.size() - before;
        if (added == 0) return;  // only newer values of pending points
        pendingPoints_ += added;
        pendingBytes_ += added * sizeof(WindowMessage);
        if (pendingBytes_ > peakBytes_) peakBytes_ = pendingBytes_;
        if (!ArrangeWakeLocked(pendingPoints_ >= wakeAtPending_, wake)) return;
    }
    Fire(wake);
}

intptr_t Mailbox::Send(uint32_t msg, intptr_t wParam, intptr_t lParam) {
    std::function<intptr_t(uint32_t, intptr_t, intptr_t)> handler;
    {
        std::lock_guard<std::mutex> lock(lock_);
        handler = sendHandler_;
    }
    return handler ? handler(msg, wParam, lParam) : 0;
}

std::string Mailbox::DroppedLinesText(uint64_t count) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "显示跟不上设备数据，已丢弃 %llu 行",
                  static_cast<unsigned long long>(count));
    return buf;
}

std::vector<WindowMessage> Mailbox::TakeBatch() {
    // The next batch starts with room for as much as this one: growing the
    // queue message by message under a flood costs more than the posts.
    std::vector<WindowMessage> next;
    const size_t hint = lastBatchSize_.load(std::memory_order_relaxed);
    next.reserve(hint < kMaxReserve ? hint : kMaxReserve);
    TakeBatch(next);
    return next;
}

void Mailbox::TakeBatch(std::vector<WindowMessage>& next) {
    next.clear();
    // Room for twice the last batch: a queue that has to grow under a flood
    // moves every message it holds.
    const size_t last = lastBatchSize_.load(std::memory_order_relaxed);
    if (next.capacity() < 2 * last) next.reserve(2 * last);
    std::vector<WindowMessage> batch;
    std::map<uint32_t, uint64_t> dropped;
    {
        std::lock_guard<std::mutex> lock(lock_);
        batch.swap(queue_);
        queue_.swap(next);
        lastBatchSize_.store(batch.size(), std::memory_order_relaxed);
        dropped.swap(droppedSinceBatch_);
        pointIndex_.Clear();
        pendingLines_ = 0;
        pendingTextBytes_ = 0;
        pendingPoints_ = 0;
        pendingBytes_ = 0;
        oldestCursor_ = 0;
        if (std::exchange(holes_, 0) > 0) {
            std::erase_if(batch, [](const WindowMessage& m) {
                return m.msg == 0 && std::holds_alternative<std::monostate>(m.payload);
            });
        }
        wake_ = WakeState::Idle;
    }
    // Lines are only dropped while the queue is full, so the gap lies after
    // everything pending: the report goes at the end of the batch.
    for (const auto& [msg, count] : dropped) {
        WindowMessage m;
        m.msg = msg;
        m.payload = CWndInfo::MakeTextBuffer(DroppedLinesText(count), COLOR_RED);
        batch.push_back(std::move(m));
    }
    next.swap(batch);
}

bool Mailbox::WaitPending(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(lock_);
    const Clock::time_point deadline = Clock::now() + timeout;
    while (true) {
        if (wake_ == WakeState::Woken) return true;
        const Clock::time_point now = Clock::now();
        if (wake_ == WakeState::Deferred && now >= dueAt_) {
            // The waiting owner is the one to wake: it takes the batch itself.
            wake_ = WakeState::Woken;
            lastWake_ = now;
            ++wakes_;
            return true;
        }
        if (now >= deadline) return false;
        Clock::time_point until = deadline;
        if (wake_ == WakeState::Deferred && dueAt_ < until) until = dueAt_;
        pendingCv_.wait_until(lock, until);
    }
}

size_t Mailbox::PendingCount() const {
    std::lock_guard<std::mutex> lock(lock_);
    return queue_.size();
}

uint64_t Mailbox::DroppedTotal() const {
    std::lock_guard<std::mutex> lock(lock_);
    return droppedTotal_;
}

size_t Mailbox::PeakPendingBytes() const {
    std::lock_guard<std::mutex> lock(lock_);
    return peakBytes_;
}

uint64_t Mailbox::WakeCount() const {
    std::lock_guard<std::mutex> lock(lock_);
    return wakes_;
}

}  // namespace orvo
