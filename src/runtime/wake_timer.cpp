/*
 * Keeps one due time per mailbox and calls the box's OnWakeTimer from a single detached thread
 * once that time has come. Schedule and Cancel edit the shared entries under the lock, while Run
 * takes out the earliest due entry and calls its box with the lock released. firing_ marks the box
 * being called, which lets Cancel wait for that call to end.
 */
#include "runtime/wake_timer.h"

#include <thread>

#include "runtime/mailbox.h"

namespace orvo::detail {

WakeTimer& WakeTimer::Instance() {
    static WakeTimer* timer = new WakeTimer;  // lives until the process ends
    return *timer;
}

void WakeTimer::Schedule(Mailbox* box, std::chrono::steady_clock::time_point due) {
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

void WakeTimer::Cancel(Mailbox* box) {
    std::unique_lock<std::mutex> lock(lock_);
    std::erase_if(entries_, [box](const Entry& e) { return e.box == box; });
    // Calling Cancel from inside the same box's OnWakeTimer would wait for itself and never
    // return.
    fired_.wait(lock, [&] { return firing_ != box; });
    // The call that just returned may have scheduled the box again.
    std::erase_if(entries_, [box](const Entry& e) { return e.box == box; });
}

void WakeTimer::Run() {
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
        // Taken out before the call, so that a Schedule made during OnWakeTimer adds a fresh entry
        // that stays.
        entries_.erase(next);
        firing_ = box;
        lock.unlock();
        box->OnWakeTimer();
        lock.lock();
        firing_ = nullptr;
        fired_.notify_all();
    }
}

}  // namespace orvo::detail
