#pragma once
// Base of every master thread. One loop turn (RunOnce) waits for a queued
// message or readiness of a registered descriptor, at most until the next
// deadline the master names (MsUntilDue), dispatches what came,
// fires the 100 ms timer when due, then calls Poll. Every protocol timer is a
// tick comparison made in Poll against the thread's clock, which tests replace
// with a fake one and drive turn by turn.
//
// The operator's commands (IOrvoMaster) run on the GUI thread. They take
// MasterLock(), which the loop holds while it dispatches and polls, so frame
// building, sequence numbers, control state and the connection are only ever
// touched by one thread at a time.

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

    // Descriptors whose readiness wakes the loop; the handler runs on the thread,
    // under MasterLock. Safe to call from the thread's own handlers.
    void WatchFd(int fd, short events, IoHandler handler);
    void SetFdEvents(int fd, short events);
    void UnwatchFd(int fd);

    void SetClock(const platform::Clock* clock) { clock_ = clock; }
    const platform::Clock& GetClock() const { return *clock_; }
    uint32_t Now() const { return clock_->Ticks(); }

    std::recursive_mutex& MasterLock() { return masterLock_; }

    // MasterLock taken by an operator command from another thread. The loop
    // lets a waiting command in after each turn, so a device flooding the
    // master cannot starve the GUI thread's commands.
    class CommandLock {
    public:
        explicit CommandLock(CThread& thread);
        // A command may have set a new deadline: the loop looks again.
        ~CommandLock();
        CommandLock(const CommandLock&) = delete;
        CommandLock& operator=(const CommandLock&) = delete;

    private:
        CThread& thread_;
        std::unique_lock<std::recursive_mutex> lock_;
    };

    uint32_t m_nTimerId = 0;           // 0 when no timer runs
    std::atomic<bool> m_bStop{false};  // written by the GUI thread, read every turn

protected:
    // Ends a still-running loop and waits for it. The most-derived destructor
    // of a master calls it first: the loop must be gone before the members it
    // uses are. Owners normally stop a master with StopThread; this is the net.
    void EndLoopBeforeDestruction();

    // Runs on the caller of StopThread when the thread did not end in time,
    // after its descriptors were released. Must not take MasterLock (the stuck
    // thread may hold it). Masters unregister from the window registry here.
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
    std::recursive_mutex masterLock_;
    std::atomic<int> commandsWaiting_{0};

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
