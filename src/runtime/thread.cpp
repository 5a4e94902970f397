/*
 * Runs a message loop on its own thread: each round polls the watched descriptors and an eventfd,
 * then runs descriptor handlers, queued messages, the timer tick and Poll. Other threads reach the
 * loop by queueing under queueLock_ and writing the eventfd. StopThread asks the loop to end and
 * waits for a limited time; a thread that does not finish is detached and given ownership of its
 * own object, which it deletes when it ends. The Control block settles that handover and is
 * shared, so it outlives the object.
 */
#include "runtime/thread.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <vector>

#include "runtime/records.h"
#include "runtime/trace.h"

namespace orvo {

// Its lock guards finished and self together, so the owner and the ending thread agree on who
// deletes the object.
struct CThread::Control {
    std::mutex lock;
    std::condition_variable cv;
    bool finished = false;
    std::unique_ptr<CThread> self;  // set when the owner gave up waiting
};

CThread::CThread() : clock_(&platform::SystemClock::Instance()) {
    TraceScope scope("CThread::CThread");
    // Non-blocking, because RunOnce reads it until nothing is left and would otherwise hang there.
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

CThread::~CThread() {
    TraceScope scope("CThread::~CThread");
    EndLoopBeforeDestruction();
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

void CThread::EndLoopBeforeDestruction() {
    // Also the way out after StopThread has joined or detached the thread.
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();  // an abandoned thread deleting itself
        return;
    }
    m_bStop = true;
    PostThreadMessage(WM_QUIT);
    thread_.join();
}

bool CThread::InitInstance() {
    TraceScope scope("CThread::InitInstance");
    // A non-zero id is what lets RunOnce produce ticks; ExitInstance clears it.
    m_nTimerId = 1;
    lastTimerTick_ = Now();
    return true;
}

int CThread::ExitInstance() {
    TraceScope scope("CThread::ExitInstance");
    m_nTimerId = 0;
    return 0;
}

int CThread::Run() {
    while (!m_bStop.load(std::memory_order_acquire)) {
        int wait = MsUntilDue();
        // A fake clock moves without waking the loop: look at it every 20 ms.
        if (clock_ != &platform::SystemClock::Instance() && (wait < 0 || wait > 20)) wait = 20;
        if (!RunOnce(wait)) break;
    }
    return 0;
}

bool CThread::PreTranslateMessage(ThreadMessage& message) {
    if (message.msg == WM_TIMER) {
        OnTimerTick();
        return true;
    }
    return false;
}

// One round of the loop; false once WM_QUIT has been taken from the queue. The descriptors are
// copied under the lock, but poll and the handlers run without it, so other threads can post
// meanwhile and handlers can change the watches.
bool CThread::RunOnce(int maxWaitMs) {
    std::vector<pollfd> fds;
    std::vector<std::shared_ptr<Watch>> entries;
    bool haveMessages;
    {
        std::lock_guard<std::mutex> lock(queueLock_);
        fds.reserve(watches_.size() + 1);
        fds.push_back(pollfd{wakeFd_, POLLIN, 0});
        for (auto& [fd, watch] : watches_) {
            if (!watch->active) continue;
            // Slot 0 is the eventfd, so entries[i] belongs to fds[i + 1]; both must be filled
            // together.
            fds.push_back(pollfd{fd, watch->events, 0});
            entries.push_back(watch);
        }
        haveMessages = !queue_.empty();
    }
    // Messages already queued make this a mere check. One posted after that look at the queue
    // makes the eventfd readable, so poll does not sleep through it.
    int n = ::poll(fds.data(), fds.size(), haveMessages ? 0 : maxWaitMs);
    if (n > 0 && (fds[0].revents & POLLIN)) {
        uint64_t ignored;
        while (::read(wakeFd_, &ignored, sizeof ignored) > 0) {
        }
    }
    std::deque<ThreadMessage> messages;
    {
        std::lock_guard<std::mutex> lock(queueLock_);
        // Taking the whole queue means that messages posted by the handlers and tasks below wait
        // for the next round.
        messages.swap(queue_);
    }

    if (n > 0) {
        for (size_t i = 0; i < entries.size(); ++i) {
            short revents = fds[i + 1].revents;
            if (revents == 0) continue;
            bool active;
            {
                std::lock_guard<std::mutex> lock(queueLock_);
                // An earlier handler in this round may have removed or replaced this watch. The
                // shared pointer keeps the Watch alive even if its own handler unwatches it.
                active = entries[i]->active;
            }
            if (active) entries[i]->handler(revents);
        }
    }
    for (auto& message : messages) {
        if (message.msg == WM_QUIT) {
            quit_ = true;
            // Messages behind WM_QUIT in this batch are dropped, but the tick check and Poll still
            // run once more.
            break;
        }
        if (!PreTranslateMessage(message) && message.task) message.task();
    }
    if (m_nTimerId != 0 && platform::TicksSince(Now(), lastTimerTick_) >= 100) {
        // Restarts from now, so missed ticks are not made up: a round that took 350 ms yields one
        // tick.
        lastTimerTick_ = Now();
        ThreadMessage tick;
        tick.msg = WM_TIMER;
        tick.wParam = static_cast<intptr_t>(m_nTimerId);
        PreTranslateMessage(tick);
    }
    Poll();
    return !quit_;
}

void CThread::ThreadMain() {
    // Also set in CreateThread, so OnLoopThread answers correctly whichever thread gets there
    // first.
    loopThread_ = std::this_thread::get_id();
    if (InitInstance()) Run();
    // Runs even when InitInstance failed, so an override must cope with a partial start.
    ExitInstance();
    std::shared_ptr<Control> control = control_;
    // Copied first: an abandoned thread's object goes with `self` below.
    std::function<void()> onFinished = onFinished_;
    std::unique_ptr<CThread> self;
    {
        std::lock_guard<std::mutex> lock(control->lock);
        control->finished = true;
        // Setting finished and taking self under one lock leaves no gap: either StopThread sees
        // finished and joins, or this thread finds the object here.
        self = std::move(control->self);
    }
    control->cv.notify_all();
    if (onFinished) onFinished();
    // An abandoned thread owns itself; `self` deletes the object here.
}

bool CThread::CreateThread() {
    // A thread that has ended but was not joined still counts, so it cannot be started again.
    if (thread_.joinable()) return false;
    m_bStop = false;
    quit_ = false;
    control_ = std::make_shared<Control>();
    thread_ = std::thread(&CThread::ThreadMain, this);
    loopThread_ = thread_.get_id();
    return true;
}

bool CThread::OnLoopThread() const {
    const std::thread::id loop = loopThread_.load();
    // Before CreateThread the id is empty and every caller counts as the loop thread, so Defer
    // declines the task and nothing is queued.
    return loop == std::thread::id() || loop == std::this_thread::get_id();
}

bool CThread::Defer(std::function<void()> task) {
    if (OnLoopThread()) return false;
    PostTask(std::move(task));
    return true;
}

void CThread::RequestStop() {
    // The flag alone would not end a sleeping poll; the posted message wakes it.
    m_bStop = true;
    PostThreadMessage(WM_QUIT);
}

bool CThread::IsRunning() const {
    if (!control_) return false;
    std::lock_guard<std::mutex> lock(control_->lock);
    return !control_->finished;
}

// True when the thread ended in time or was not running, false when the wait ran out, even if it
// finished just afterwards. The caller's pointer is null on return in every case.
bool CThread::StopThread(std::unique_ptr<CThread>& thread, uint32_t timeoutMs) {
    if (!thread) return true;
    CThread* t = thread.get();
    t->RequestStop();
    if (!t->thread_.joinable()) {
        thread.reset();
        return true;
    }
    std::shared_ptr<Control> control = t->control_;
    {
        std::unique_lock<std::mutex> lock(control->lock);
        if (control->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [&] { return control->finished; })) {
            lock.unlock();
            t->thread_.join();
            thread.reset();
            return true;
        }
    }
    // The thread is stuck. Release what it holds of the outside world now; the
    // object itself must live until the thread lets go of it.
    t->ReleaseDescriptors();
    t->OnAbandoned();
    std::unique_lock<std::mutex> lock(control->lock);
    // Looked at again because the thread may have finished while its descriptors were being
    // released.
    if (control->finished) {
        lock.unlock();
        t->thread_.join();
        thread.reset();
    } else {
        // Detach comes before the handover, and both happen under the lock: once it is released
        // the thread may delete the object, so t must not be used after that.
        t->thread_.detach();
        control->self = std::move(thread);
    }
    return false;
}

void CThread::ReleaseDescriptors() {
    // dup2 over the descriptor closes its file (socket, serial port) at once
    // while the number stays valid, so the stuck thread can never hit a
    // descriptor that was meanwhile reused for something else.
    int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devnull < 0) return;
    // The lock is only ever held for a few instructions; a stuck thread cannot be
    // inside it for long, but never wait on it without bound either.
    std::unique_lock<std::mutex> lock(queueLock_, std::defer_lock);
    // Gives up after about 200 ms of tries; the descriptors are then left as they are.
    for (int i = 0; i < 200 && !lock.try_lock(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (lock.owns_lock()) {
        for (auto& [fd, watch] : watches_) {
            // shutdown first: it also ends a call already blocked on a socket.
            ::shutdown(fd, SHUT_RDWR);
            ::dup2(devnull, fd);
            watch->active = false;
        }
    }
    ::close(devnull);
}

void CThread::Wake() {
    uint64_t one = 1;
    ssize_t ignored = ::write(wakeFd_, &one, sizeof one);
    (void)ignored;
}

void CThread::PostThreadMessage(uint32_t msg, intptr_t wParam, intptr_t lParam) {
    {
        std::lock_guard<std::mutex> lock(queueLock_);
        ThreadMessage m;
        m.msg = msg;
        m.wParam = wParam;
        m.lParam = lParam;
        queue_.push_back(std::move(m));
    }
    Wake();
}

void CThread::PostTask(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(queueLock_);
        ThreadMessage m;
        m.task = std::move(task);
        queue_.push_back(std::move(m));
    }
    Wake();
}

void CThread::WatchFd(int fd, short events, IoHandler handler) {
    {
        std::lock_guard<std::mutex> lock(queueLock_);
        auto it = watches_.find(fd);
        // RunOnce may hold the old Watch in its copy; clearing active keeps the old handler from
        // being called for the new registration.
        if (it != watches_.end()) it->second->active = false;
        watches_[fd] = std::make_shared<Watch>(Watch{fd, events, std::move(handler), true});
    }
    // A poll under way still uses the old set of descriptors; waking it makes the next round build
    // a new one.
    Wake();
}

void CThread::SetFdEvents(int fd, short events) {
    {
        std::lock_guard<std::mutex> lock(queueLock_);
        auto it = watches_.find(fd);
        if (it != watches_.end()) it->second->events = events;
    }
    Wake();
}

void CThread::UnwatchFd(int fd) {
    std::lock_guard<std::mutex> lock(queueLock_);
    auto it = watches_.find(fd);
    if (it == watches_.end()) return;
    // Cleared before the erase, since a round in progress may still hold this Watch and checks the
    // flag before calling its handler.
    it->second->active = false;
    watches_.erase(it);
}

}  // namespace orvo
