#include "runtime/mailbox.h"

#include <cstdio>

#include "runtime/records.h"
#include "runtime/wnd_info.h"

namespace orvo {

Mailbox::Mailbox(size_t maxPendingLines) : maxLines_(maxPendingLines) {}

void Mailbox::SetWakeup(std::function<void()> wakeup) {
    std::lock_guard<std::mutex> lock(lock_);
    wakeup_ = std::move(wakeup);
}

void Mailbox::SetSendHandler(std::function<intptr_t(uint32_t, intptr_t, intptr_t)> handler) {
    std::lock_guard<std::mutex> lock(lock_);
    sendHandler_ = std::move(handler);
}

void Mailbox::SetHasHandle(bool hasHandle) {
    std::lock_guard<std::mutex> lock(lock_);
    hasHandle_ = hasHandle;
}

bool Mailbox::HasHandle() const {
    std::lock_guard<std::mutex> lock(lock_);
    return hasHandle_;
}

size_t Mailbox::CostOf(const WindowMessage& m) {
    size_t cost = sizeof(WindowMessage);
    if (const auto* text = std::get_if<TextBuffer>(&m.payload)) cost += text->text.capacity();
    return cost;
}

void Mailbox::Post(WindowMessage message) {
    std::function<void()> wake;
    {
        std::lock_guard<std::mutex> lock(lock_);
        const bool wasEmpty = queue_.empty() && droppedSinceBatch_.empty();
        if (auto* point = std::get_if<PointUpdate>(&message.payload)) {
            uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(point->kind)) << 32) |
                           static_cast<uint32_t>(point->point);
            auto it = pointIndex_.find(key);
            if (it != pointIndex_.end()) {
                // Latest value wins, position kept; lParam counts the posts it replaced.
                message.lParam = queue_[it->second].lParam + 1;
                queue_[it->second] = std::move(message);
                return;
            }
            pointIndex_.emplace(key, queue_.size());
        } else if (std::holds_alternative<TextBuffer>(message.payload)) {
            if (pendingLines_ >= maxLines_) {
                ++droppedSinceBatch_[message.msg];
                ++droppedTotal_;
                return;
            }
            ++pendingLines_;
        }
        pendingBytes_ += CostOf(message);
        if (pendingBytes_ > peakBytes_) peakBytes_ = pendingBytes_;
        queue_.push_back(std::move(message));
        if (!wasEmpty) return;  // the owner has been woken for this batch already
        wake = wakeup_;
    }
    pendingCv_.notify_one();
    if (wake) wake();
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
    std::vector<WindowMessage> batch;
    std::map<uint32_t, uint64_t> dropped;
    {
        std::lock_guard<std::mutex> lock(lock_);
        batch.swap(queue_);
        dropped.swap(droppedSinceBatch_);
        pointIndex_.clear();
        pendingLines_ = 0;
        pendingBytes_ = 0;
    }
    // Lines are only dropped while the queue is full, so the gap lies after
    // everything pending: the report goes at the end of the batch.
    for (const auto& [msg, count] : dropped) {
        WindowMessage m;
        m.msg = msg;
        m.payload = CWndInfo::MakeTextBuffer(DroppedLinesText(count), COLOR_RED);
        batch.push_back(std::move(m));
    }
    return batch;
}

bool Mailbox::WaitPending(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(lock_);
    return pendingCv_.wait_for(lock, timeout,
                               [this] { return !queue_.empty() || !droppedSinceBatch_.empty(); });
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

}  // namespace orvo
