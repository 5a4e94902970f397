/*
 * Queues messages from posting threads for an owner that takes them in batches, and limits how
 * often that owner is woken. A post merges into a pending point or joins the queue, then
 * ArrangeWakeLocked wakes the owner now, defers to a timer or leaves an arranged wake alone.
 * TakeBatch swaps the whole queue out and sets the state back to Idle, without which no later post
 * would wake anyone. All queue state is guarded by lock_; methods ending in Locked need it held,
 * while callbacks run after it is released.
 */
#include "runtime/mailbox.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "runtime/records.h"
#include "runtime/wake_timer.h"
#include "runtime/wnd_info.h"

namespace orvo {

namespace {

std::atomic<int64_t> g_defaultWakeIntervalMs{Mailbox::kDefaultWakeInterval.count()};

// Tick differences are taken as signed 32-bit values: an interval stays below half the range.
uint32_t IntervalTicks(std::chrono::milliseconds interval) {
    const int64_t ms = interval.count();
    // A negative interval becomes 0, which defers nothing, instead of turning into a huge unsigned
    // wait.
    return static_cast<uint32_t>(std::clamp<int64_t>(ms, 0, 0x7FFFFFFF));
}

}  // namespace

void Mailbox::SetDefaultWakeInterval(std::chrono::milliseconds interval) {
    g_defaultWakeIntervalMs.store(interval.count(), std::memory_order_relaxed);
}

std::chrono::milliseconds Mailbox::DefaultWakeInterval() {
    return std::chrono::milliseconds(g_defaultWakeIntervalMs.load(std::memory_order_relaxed));
}

// Both wake thresholds are half the line bound and at least 1: a bound of 1000 makes the 500th
// pending line or point urgent, a bound of 1 the first.
Mailbox::Mailbox(size_t maxPendingLines, std::chrono::milliseconds wakeInterval,
                 size_t maxPendingTextBytes)
    : maxLines_(maxPendingLines),
      maxTextBytes_(maxPendingTextBytes),
      wakeAtLines_(maxPendingLines / 2 > 0 ? maxPendingLines / 2 : 1),
      wakeAtPending_(maxPendingLines / 2 > 0 ? maxPendingLines / 2 : 1),
      wakeIntervalMs_(IntervalTicks(wakeInterval)) {}

Mailbox::~Mailbox() {
    bool timerUsed;
    {
        std::lock_guard<std::mutex> lock(lock_);
        timerUsed = timerUsed_;
    }
    // Called with lock_ released, because OnWakeTimer takes that lock itself. A mailbox that never
    // scheduled a wake leaves the timer alone.
    if (timerUsed) detail::WakeTimer::Instance().Cancel(this);
}

void Mailbox::KeepNewestText(size_t maxLines, size_t maxBytes) {
    std::lock_guard<std::mutex> lock(lock_);
    keepNewest_ = true;
    maxLines_ = maxLines > 0 ? maxLines : 1;
    maxTextBytes_ = maxBytes > 0 ? maxBytes : 1;
    // Overflow now costs old lines, not new ones, so line count makes a post urgent only at the
    // full bound instead of half. The threshold for points is unchanged.
    wakeAtLines_ = maxLines_;
}

uint64_t Mailbox::TakeOldestDropped() {
    std::lock_guard<std::mutex> lock(lock_);
    // Reading resets the count, so each dropped line is reported once; droppedTotal_ keeps the
    // running sum.
    return std::exchange(oldestDropped_, 0);
}

void Mailbox::DropOldestTextLocked() {
    // Entries are blanked, not erased, because pointIndex_ holds positions in queue_ that erasing
    // would shift. The cursor only moves forward until the next batch: everything behind it is a
    // hole or not text. A single text above the byte bound is dropped as well, even if just
    // posted.
    while ((pendingLines_ > maxLines_ || pendingTextBytes_ > maxTextBytes_) &&
           oldestCursor_ < queue_.size()) {
        WindowMessage& m = queue_[oldestCursor_++];
        if (!std::holds_alternative<TextBuffer>(m.payload)) continue;
        // Taken before the entry is blanked, so the totals give back what Enqueue charged for it.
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

void Mailbox::SetWakeup(std::function<void()> wakeup) {
    std::lock_guard<std::mutex> lock(lock_);
    wakeup_ = std::move(wakeup);
}

void Mailbox::SetSendHandler(std::function<intptr_t(uint32_t, intptr_t, intptr_t)> handler) {
    std::lock_guard<std::mutex> lock(lock_);
    sendHandler_ = std::move(handler);
}

void Mailbox::SetHasHandle(bool hasHandle) {
    // Pairs with the acquire in HasHandle: a thread that reads the new value also sees what was
    // written before it was set.
    hasHandle_.store(hasHandle, std::memory_order_release);
}

bool Mailbox::HasHandle() const {
    return hasHandle_.load(std::memory_order_acquire);
}

void Mailbox::SetClock(const platform::Clock* clock) {
    std::lock_guard<std::mutex> lock(lock_);
    clock_ = clock != nullptr ? clock : &platform::SystemClock::Instance();
}

size_t Mailbox::CostOf(const WindowMessage& m) {
    size_t cost = sizeof(WindowMessage);
    // Capacity, not size, because the bounds are about memory held.
    if (const auto* text = std::get_if<TextBuffer>(&m.payload)) cost += text->text.capacity();
    return cost;
}

// ---- waking the owner ----

void Mailbox::WakeLocked(uint32_t now) {
    // Only records the wake. The caller must release lock_ and then call Fire.
    wake_ = WakeState::Woken;
    everWoken_ = true;
    lastWake_ = now;
    ++wakes_;
}

bool Mailbox::DueLocked(uint32_t now) const {
    // The signed difference survives a tick wrap: due at 5 with now at 0xFFFFFFFE gives -7, not
    // yet due, where a plain comparison would say it was.
    return static_cast<int32_t>(now - dueAt_) >= 0;
}

void Mailbox::ScheduleTimerLocked(uint32_t now) {
    timerUsed_ = true;
    const auto wait = std::chrono::milliseconds(static_cast<int32_t>(dueAt_ - now));
    detail::WakeTimer::Instance().Schedule(this, std::chrono::steady_clock::now() + wait);
}

bool Mailbox::ArrangeWakeLocked(bool urgent, std::function<void()>& wake) {
    // True means the caller must Fire. With an interval of 100 and the last wake at tick 1000, a
    // plain post at 1030 is deferred to 1100, further plain posts change nothing, and an urgent
    // one at 1050 wakes at once. The very first wake is never deferred.
    if (wake_ == WakeState::Woken) return false;  // the owner will take this batch
    if (wake_ == WakeState::Deferred && !urgent) return false;
    const uint32_t now = clock_->Ticks();
    if (!urgent && everWoken_ && platform::TicksSince(now, lastWake_) < wakeIntervalMs_) {
        wake_ = WakeState::Deferred;
        dueAt_ = lastWake_ + wakeIntervalMs_;
        if (wakeup_) ScheduleTimerLocked(now);
        return false;
    }
    WakeLocked(now);
    // Copied under the lock, since SetWakeup may replace the callback before Fire runs it.
    wake = wakeup_;
    return true;
}

void Mailbox::Fire(const std::function<void()>& wake) {
    // Runs without lock_, so the callback can take a batch or post again without locking the mutex
    // twice.
    pendingCv_.notify_all();
    if (wake) wake();
}

void Mailbox::OnWakeTimer() {
    std::function<void()> wake;
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (wake_ != WakeState::Deferred) return;  // woken or drained meanwhile
        const uint32_t now = clock_->Ticks();
        // The timer runs on the steady clock but dueAt_ is in ticks of a clock that can be
        // replaced, so an early firing just sets the timer again.
        if (!DueLocked(now)) {
            ScheduleTimerLocked(now);
            return;
        }
        WakeLocked(now);
        wake = wakeup_;
    }
    Fire(wake);
}

// ---- posting ----

bool Mailbox::QueuePointLocked(uint32_t msg, intptr_t wParam, intptr_t lParam,
                               const PointUpdate& point) {
    bool inserted = false;
    // A new key is stored with the current queue size as its position, so the push_back below must
    // follow before anything else joins the queue.
    const uint32_t at = pointIndex_.FindOrInsert(detail::PointIndex::Key(point.kind, point.point),
                                                 static_cast<uint32_t>(queue_.size()), inserted);
    if (!inserted) {
        WindowMessage& pending = queue_[at];
        pending.msg = msg;
        pending.wParam = wParam;
        // Here lParam counts merged updates: posted with 0, three updates of one point leave a
        // single entry with the newest value and lParam 2. It keeps its place in the queue.
        ++pending.lParam;
        std::get<PointUpdate>(pending.payload) = point;
        return false;
    }
    queue_.push_back(WindowMessage{msg, wParam, lParam, point});
    ++pendingPoints_;
    pendingBytes_ += sizeof(WindowMessage);
    if (pendingBytes_ > peakBytes_) peakBytes_ = pendingBytes_;
    return true;
}

void Mailbox::Post(WindowMessage message) {
    std::function<void()> wake;
    if (Enqueue(std::move(message), wake)) Fire(wake);
}

bool Mailbox::Enqueue(WindowMessage&& message, std::function<void()>& wake) {
    std::lock_guard<std::mutex> lock(lock_);
    if (const auto* point = std::get_if<PointUpdate>(&message.payload)) {
        // A merged update needs no wake, as the entry it joined already arranged one.
        if (!QueuePointLocked(message.msg, message.wParam, message.lParam, *point)) return false;
        return ArrangeWakeLocked(pendingPoints_ >= wakeAtPending_, wake);
    }
    bool urgent = false;
    if (std::holds_alternative<TextBuffer>(message.payload)) {
        const size_t bytes = CostOf(message);
        if (!keepNewest_ &&
            (pendingLines_ >= maxLines_ || pendingTextBytes_ + bytes > maxTextBytes_)) {
            // The new line is refused and counted under its message number, from which TakeBatch
            // builds one report per number.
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
    // Checked after the push, so the new text counts against the bounds and the peak includes it
    // before old lines go.
    if (keepNewest_ && (pendingLines_ > maxLines_ || pendingTextBytes_ > maxTextBytes_)) {
        DropOldestTextLocked();
    }
    return ArrangeWakeLocked(urgent, wake);
}

void Mailbox::PostPoints(const PointUpdate* points, size_t count) {
    std::function<void()> wake;
    {
        std::lock_guard<std::mutex> lock(lock_);
        bool added = false;
        // The call stands left of the ||; the other way round, the first new point would stop all
        // later ones from being queued.
        for (size_t i = 0; i < count; ++i)
            added = QueuePointLocked(WM_POINT_UPDATE, 0, 0, points[i]) || added;
        if (!added) return;  // only newer values of pending points
        if (!ArrangeWakeLocked(pendingPoints_ >= wakeAtPending_, wake)) return;
    }
    Fire(wake);
}

intptr_t Mailbox::Send(uint32_t msg, intptr_t wParam, intptr_t lParam) {
    std::function<intptr_t(uint32_t, intptr_t, intptr_t)> handler;
    {
        std::lock_guard<std::mutex> lock(lock_);
        // Copied so that it runs on the caller's thread without lock_ and may use the mailbox
        // itself. With no handler the answer is 0.
        handler = sendHandler_;
    }
    return handler ? handler(msg, wParam, lParam) : 0;
}

// ---- taking ----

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
    // Done before locking, so posting threads do not wait for the allocation.
    if (next.capacity() < 2 * last) next.reserve(2 * last);
    std::vector<WindowMessage> batch;
    std::map<uint32_t, uint64_t> dropped;
    {
        std::lock_guard<std::mutex> lock(lock_);
        // The pending messages move to batch and the caller's emptied buffer becomes the new
        // queue. Passing the same vector each time lets two buffers alternate without allocating.
        batch.swap(queue_);
        queue_.swap(next);
        lastBatchSize_.store(batch.size(), std::memory_order_relaxed);
        dropped.swap(droppedSinceBatch_);
        // Its positions belong to the queue just taken; kept, they would point a new update at the
        // wrong entry.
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
        // Set under the same lock as the swap, so a post is either in this batch or finds Idle and
        // arranges its own wake.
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
    using std::chrono::steady_clock;
    std::unique_lock<std::mutex> lock(lock_);
    const steady_clock::time_point deadline = steady_clock::now() + timeout;
    while (true) {
        // Stays true until TakeBatch, so a wake that came before the wait is not lost. A timeout
        // of 0 checks the state once.
        if (wake_ == WakeState::Woken) return true;
        const uint32_t now = clock_->Ticks();
        if (wake_ == WakeState::Deferred && DueLocked(now)) {
            // The waiting owner is the one to wake: it takes the batch itself.
            WakeLocked(now);
            return true;
        }
        const steady_clock::time_point realNow = steady_clock::now();
        if (realNow >= deadline) return false;
        steady_clock::time_point until = deadline;
        if (wake_ == WakeState::Deferred) {
            // Sleeps no longer than the deferred wake needs: due in 40 ms with 500 ms left waits
            // 40, then the loop looks again.
            const auto due =
                realNow + std::chrono::milliseconds(static_cast<int32_t>(dueAt_ - now));
            if (due < until) until = due;
        }
        pendingCv_.wait_until(lock, until);
    }
}

size_t Mailbox::PendingCount() const {
    std::lock_guard<std::mutex> lock(lock_);
    // Counts queue entries, so points merged into one count once and blanked lines still count
    // until the batch is taken.
    return queue_.size();
}

uint64_t Mailbox::DroppedTotal() const {
    std::lock_guard<std::mutex> lock(lock_);
    // Covers both kinds of loss: new lines refused at the bound and old ones dropped to keep the
    // newest.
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
