#pragma once
// One thread for the whole process that delivers the wakes a mailbox's
// interval held back. It never holds its own lock while it calls into a
// mailbox, and a mailbox going away waits until a call into it has returned.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace orvo {

class Mailbox;

namespace detail {

class WakeTimer {
public:
    static WakeTimer& Instance();

    // Calls the box's OnWakeTimer at `due` (real time); a box has one entry at most.
    void Schedule(Mailbox* box, std::chrono::steady_clock::time_point due);
    // Forgets the box; returns once no call into it is running.
    void Cancel(Mailbox* box);

private:
    struct Entry {
        std::chrono::steady_clock::time_point due;
        Mailbox* box;
    };

    WakeTimer() = default;
    void Run();

    std::mutex lock_;
    std::condition_variable changed_;
    std::condition_variable fired_;
    std::vector<Entry> entries_;  // one per mailbox with a held-back wake: few
    Mailbox* firing_ = nullptr;
    bool started_ = false;
};

}  // namespace detail
}  // namespace orvo
