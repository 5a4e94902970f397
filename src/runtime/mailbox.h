#pragma once
// A window's inbox: takes posts from any thread without blocking, wakes the
// owner to take what is pending, and hands the owner the whole batch in
// posting order.
//
// The owner is woken at most once per wake interval (the display's refresh
// period): the first post after a quiet spell wakes it at once, posts within
// the interval after a wake are collected and woken for when it ends. A
// result or a view request (anything but text lines and point updates) wakes
// at once, and so does a batch that reaches half its bound, so that the owner
// can drain before anything is dropped.
//
// Under a flood it stays bounded:
//  - text lines (WM_FRAME_TEXT, WM_OUTPUT_TEXT) beyond the bound (a number of
//    lines, and of bytes, since a decoded block can run to kilobytes) are
//    dropped and counted; the next batch ends with one red line saying how many
//    were dropped. A mailbox told to KeepNewestText instead keeps every line
//    below its bound and, beyond it, lets the oldest pending lines go: the
//    owner's own store would drop them first anyway (TakeOldestDropped says
//    how many);
//  - point updates coalesce per (kind, point): a newer value replaces the pending
//    one in place, so none is lost and the table ends with the latest value; its
//    lParam counts the earlier posts it replaced;
//  - everything else (command events, view requests) is always kept.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "platform/clock.h"
#include "runtime/point_index.h"
#include "runtime/window_message.h"

namespace orvo {

namespace detail {
class WakeTimer;
}  // namespace detail

class Mailbox : public platform::Window {
public:
    static constexpr size_t kDefaultMaxPendingLines = 20000;
    static constexpr size_t kDefaultMaxPendingTextBytes = 8 << 20;
    // Windows redraw at 25 Hz at most: a flood wakes their owner no more often.
    static constexpr std::chrono::milliseconds kDefaultWakeInterval{40};

    explicit Mailbox(size_t maxPendingLines = kDefaultMaxPendingLines,
                     std::chrono::milliseconds wakeInterval = DefaultWakeInterval(),
                     size_t maxPendingTextBytes = kDefaultMaxPendingTextBytes);
    // The interval of mailboxes made from now on without one (initially
    // kDefaultWakeInterval). 0 wakes the owner on every first post after a
    // batch: widget tests that drain after each step set it.
    static void SetDefaultWakeInterval(std::chrono::milliseconds interval);
    static std::chrono::milliseconds DefaultWakeInterval();
    ~Mailbox() override;

    // The wake-up asks the owner to arrange one TakeBatch on its own thread.
    // It runs on a posting thread or, for a wake held back by the interval, on
    // the process's wake timer thread; never under the mailbox's lock. Set
    // before use.
    void SetWakeup(std::function<void()> wakeup);
    // Handles Send (synchronous, owner thread). Without one Send answers 0.
    void SetSendHandler(std::function<intptr_t(uint32_t, intptr_t, intptr_t)> handler);
    void SetHasHandle(bool hasHandle);
    // The clock the wake interval is measured on (the system clock unless
    // set). Tests drive the interval with a fake clock. Set before use.
    void SetClock(const platform::Clock* clock);
    // Text lines are never refused for their number: below `maxLines` lines
    // and `maxBytes` bytes pending everything is kept, beyond them the oldest
    // pending lines go. The owner wakes by the interval (or at half the bytes).
    void KeepNewestText(size_t maxLines, size_t maxBytes);
    // Lines let go as the oldest since the last call.
    uint64_t TakeOldestDropped();

    void Post(WindowMessage message) override;
    // The points under one lock, coalescing as Post does.
    void PostPoints(const PointUpdate* points, size_t count) override;
    intptr_t Send(uint32_t msg, intptr_t wParam, intptr_t lParam) override;
    bool HasHandle() const override;

    // Everything pending, oldest first; then, when lines were dropped since the
    // last batch, one line per kind of text saying how many.
    std::vector<WindowMessage> TakeBatch();
    // The same into `batch`, whose room (emptied first) the mailbox keeps for
    // the next one: an owner that drains into one vector allocates nothing
    // per batch under a flood.
    void TakeBatch(std::vector<WindowMessage>& batch);
    // For an owner that waits on its own thread instead of a wake-up: waits
    // until the owner is woken (as the wake-up would be called) or the time-out
    // passes; true when woken. The owner then takes the batch.
    bool WaitPending(std::chrono::milliseconds timeout);

    size_t PendingCount() const;
    uint64_t DroppedTotal() const;
    // The most bytes (approximately) pending messages have held at once.
    size_t PeakPendingBytes() const;
    // How often the owner has been woken.
    uint64_t WakeCount() const;

    // The text of the line reporting `count` dropped lines.
    static std::string DroppedLinesText(uint64_t count);

private:
    friend class detail::WakeTimer;
    enum class WakeState : uint8_t {
        Idle,      // nothing pending since the last batch
        Deferred,  // pending; the owner is woken at dueAt_
        Woken,     // the owner has been asked for a TakeBatch
    };

    static size_t CostOf(const WindowMessage& m);
    // Lets the oldest pending text lines go until the bounds hold again.
    void DropOldestTextLocked();
    // Queues (or coalesces, or drops) under the lock; true when the caller
    // must then Fire `wake`.
    bool Enqueue(WindowMessage&& message, std::function<void()>& wake);
    // The one way a point update is queued: a newer value of a pending
    // (kind, point) replaces it in place (latest value wins, position kept,
    // lParam counts the posts it replaced). True when it was queued anew.
    bool QueuePointLocked(uint32_t msg, intptr_t wParam, intptr_t lParam, const PointUpdate& point);
    // After a post: decides whether the owner is woken now. Returns true when
    // the caller must call Fire (outside the lock) with `wake`.
    bool ArrangeWakeLocked(bool urgent, std::function<void()>& wake);
    void Fire(const std::function<void()>& wake);
    // Marks the owner woken at `now`; the caller fires the wake-up.
    void WakeLocked(uint32_t now);
    // Whether the deferred wake is due at `now`.
    bool DueLocked(uint32_t now) const;
    // Has the wake timer call OnWakeTimer when the deferred wake is due.
    void ScheduleTimerLocked(uint32_t now);
    void OnWakeTimer();  // the wake timer's call: delivers the deferred wake if due

    static constexpr size_t kMaxReserve = 4096;  // messages

    size_t maxLines_;
    size_t maxTextBytes_;
    size_t wakeAtLines_;          // text lines pending that wake at once
    const size_t wakeAtPending_;  // points pending that wake at once
    bool keepNewest_ = false;
    size_t oldestCursor_ = 0;  // queue_ before it holds no text left to drop
    size_t holes_ = 0;         // dropped entries left in queue_
    uint64_t oldestDropped_ = 0;
    const uint32_t wakeIntervalMs_;
    const platform::Clock* clock_ = &platform::SystemClock::Instance();
    mutable std::mutex lock_;
    std::condition_variable pendingCv_;
    std::vector<WindowMessage> queue_;
    detail::PointIndex pointIndex_;
    size_t pendingLines_ = 0;
    size_t pendingTextBytes_ = 0;
    size_t pendingPoints_ = 0;
    size_t pendingBytes_ = 0;
    size_t peakBytes_ = 0;
    std::map<uint32_t, uint64_t> droppedSinceBatch_;  // message number -> lines dropped
    uint64_t droppedTotal_ = 0;
    WakeState wake_ = WakeState::Idle;
    bool everWoken_ = false;
    bool timerUsed_ = false;
    uint32_t lastWake_ = 0;  // clock ticks
    uint32_t dueAt_ = 0;
    uint64_t wakes_ = 0;
    std::atomic<size_t> lastBatchSize_{0};
    std::atomic<bool> hasHandle_{true};
    std::function<void()> wakeup_;
    std::function<intptr_t(uint32_t, intptr_t, intptr_t)> sendHandler_;
};

}  // namespace orvo
