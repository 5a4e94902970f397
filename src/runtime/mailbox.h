#pragma once
// A window's inbox: takes posts from any thread without blocking, wakes the
// owner once per batch, and hands the owner the whole batch in posting order.
//
// Under a flood it stays bounded:
//  - text lines (WM_FRAME_TEXT, WM_OUTPUT_TEXT) beyond the bound are dropped and
//    counted; the next batch ends with one red line saying how many were dropped;
//  - point updates coalesce per (kind, point): a newer value replaces the pending
//    one in place, so none is lost and the table ends with the latest value; its
//    lParam counts the earlier posts it replaced;
//  - everything else (control and setpoint results, view requests) is always kept.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/window.h"

namespace orvo {

class Mailbox : public platform::Window {
public:
    static constexpr size_t kDefaultMaxPendingLines = 20000;

    explicit Mailbox(size_t maxPendingLines = kDefaultMaxPendingLines);

    // Called from the posting thread when a post finds the mailbox empty: the
    // owner should arrange one TakeBatch on its own thread. Set before use.
    void SetWakeup(std::function<void()> wakeup);
    // Handles Send (synchronous, owner thread). Without one Send answers 0.
    void SetSendHandler(std::function<intptr_t(uint32_t, intptr_t, intptr_t)> handler);
    void SetHasHandle(bool hasHandle);

    void Post(WindowMessage message) override;
    intptr_t Send(uint32_t msg, intptr_t wParam, intptr_t lParam) override;
    bool HasHandle() const override;

    // Everything pending, oldest first; then, when lines were dropped since the
    // last batch, one line per kind of text saying how many.
    std::vector<WindowMessage> TakeBatch();
    // Waits until something is pending or the time-out passes; true when something is.
    bool WaitPending(std::chrono::milliseconds timeout);

    size_t PendingCount() const;
    uint64_t DroppedTotal() const;
    // The most bytes (approximately) pending messages have held at once.
    size_t PeakPendingBytes() const;

    // The text of the line reporting `count` dropped lines.
    static std::string DroppedLinesText(uint64_t count);

private:
    static size_t CostOf(const WindowMessage& m);

    const size_t maxLines_;
    mutable std::mutex lock_;
    std::condition_variable pendingCv_;
    std::vector<WindowMessage> queue_;
    std::unordered_map<uint64_t, size_t> pointIndex_;  // (kind, point) -> index in queue_
    size_t pendingLines_ = 0;
    size_t pendingBytes_ = 0;
    size_t peakBytes_ = 0;
    std::map<uint32_t, uint64_t> droppedSinceBatch_;  // message number -> lines dropped
    uint64_t droppedTotal_ = 0;
    bool hasHandle_ = true;
    std::function<void()> wakeup_;
    std::function<intptr_t(uint32_t, intptr_t, intptr_t)> sendHandler_;
};

}  // namespace orvo
