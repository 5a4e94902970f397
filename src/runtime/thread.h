#pragma once
// Base of every master thread. One loop turn (RunOnce) waits for a queued
// message or readiness of a registered descriptor, at most until the next
// deadline the master names (MsUntilDue), dispatches what came,
// fires the 100 ms timer when due, then calls Poll. Every protocol timer is a
// tick comparison made in Poll against the thread's clock, which tests replace
// with a fake one and drive turn by turn.
//
// Everything a master owns (frames, sequence numbers, command state, the
// connection) is touched by its loop thread alone. Another thread hands work
// over with PostTask (Defer does it for an operation called from anywhere),
// and reads what it needs from snapshots the master publishes.

#include <poll.h>  // POLLIN, POLLOUT: the events WatchFd takes

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/clock.h"

namespace orvo {

struct ThreadMessage {
    uint32_t msg = 0;
    intptr_t wParam = 0;
    intptr_t lParam = 0;
    std::function<void()> task;  // run on the thread when set
};

class CThread {
public:
    using IoHandler = std::function<void(short revents)>;

    CThread();
    virtual ~CThread();
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    virtual bool InitInstance();  // starts the 100 ms timer
    virtual int Run();            // loop turns until the stop flag or WM_QUIT
    virtual bool PreTranslateMessage(ThreadMessage& message);  // WM_TIMER -> OnTimerTick
    virtual int ExitInstance();                                // kills the timer
    virtual void Poll() {}
    virtual void OnTimerTick() {}
    // How long Run's next turn may wait for a message or I/O before Poll has
    // something due by the clock: milliseconds, or -1 when nothing is (only
    // a message or I/O can then change anything). The default, 20, suits a
    // loop whose timers are checked every turn; masters that know their
    // deadlines say so, and an idle link then costs no wake-up at all.
    virtual int MsUntilDue() { return 20; }

    // One loop turn. False once WM_QUIT has been dispatched.
    bool RunOnce(int maxWaitMs = 20);

    // Starts the thread: InitInstance, Run, ExitInstance. The object must be fully
    // set up (parameters given) before this call.
    bool CreateThread();
    bool IsRunning() const;

    // Sets the stop flag, posts WM_QUIT and waits up to `timeoutMs` for the
    // thread to end. On time-out the thread's registered descriptors are
    // released at once (their files are closed under it), OnAbandoned runs on
    // the caller, and the thread takes ownership of itself: it deletes the
    // object whenever it does end. Either way `thread` is empty afterwards.
    // Returns true when the thread ended in time.
    static bool StopThread(std::unique_ptr<CThread>& thread, uint32_t timeoutMs = 3000);

    void PostThreadMessage(uint32_t msg, intptr_t wParam = 0, intptr_t lParam = 0);
    void PostTask(std::function<void()> task);

    // Asks the loop to end (stop flag, WM_QUIT) without waiting for it.
    void RequestStop();
    // Called on the thread itself as it ends, after ExitInstance (set before
    // CreateThread): an owner that must not wait learns here that it may reap.
    void SetOnFinished(std::function<void()> onFinished) { onFinished_ = std::move(onFinished); }

    // True on the thread that drives the loop: the running thread, or any
    // caller while no thread was started (a test turning RunOnce, a capture
    // read back). There the master's state may be touched directly.
    bool OnLoopThread() const;
    // Called at the top of an operation that may come from any thread: off the
    // loop thread the task is queued for it and true returned (the caller
    // returns at once); on it, false, and the operation goes on in place.
    bool Defer(std::function<void()> task);

    // Descriptors whose readiness wakes the loop; the handler runs on the
    // thread. Safe to call from the thread's own handlers.
    void WatchFd(int fd, short events, IoHandler handler);
    void SetFdEvents(int fd, short events);
    void UnwatchFd(int fd);

    void SetClock(const platform::Clock* clock) { clock_ = clock; }
    const platform::Clock& GetClock() const { return *clock_; }
    uint32_t Now() const { return clock_->Ticks(); }

    uint32_t m_nTimerId = 0;           // 0 when no timer runs
    std::atomic<bool> m_bStop{false};  // written by the GUI thread, read every turn

protected:
    // Ends a still-running loop and waits for it. The most-derived destructor
    // of a master calls it first: the loop must be gone before the members it
    // uses are. Owners normally stop a master with StopThread; this is the net.
    void EndLoopBeforeDestruction();

    // Runs on the caller of StopThread when the thread did not end in time,
    // after its descriptors were released. Must not touch what the stuck
    // thread owns. Masters stop reporting to their run here.
    virtual void OnAbandoned() {}

private:
    struct Watch {
        int fd;
        short events;
        IoHandler handler;
        bool active;
    };
    struct Control;  // shared between the owner and the running thread

    void ThreadMain();
    void Wake();
    void ReleaseDescriptors();

    const platform::Clock* clock_;
    // The running thread's id; empty until CreateThread (the caller then
    // drives the loop), kept after it ended so that late work is only queued.
    std::atomic<std::thread::id> loopThread_{};
    std::function<void()> onFinished_;

    std::mutex queueLock_;  // also guards watches_
    std::deque<ThreadMessage> queue_;
    std::map<int, std::shared_ptr<Watch>> watches_;
    int wakeFd_ = -1;
    bool quit_ = false;
    uint32_t lastTimerTick_ = 0;

    std::thread thread_;
    std::shared_ptr<Control> control_;
};

}  // namespace orvo
