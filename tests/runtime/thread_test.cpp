/*
 * Exercises a message loop in two ways: by calling RunOnce directly, where the turns happen on the
 * test's own thread, and through CreateThread, where mutexes, condition variables and atomics
 * carry results across. A turn serves queued tasks, readable descriptors and timer ticks, calls
 * Poll, and returns false once a quit message was taken. StopThread empties the caller's pointer
 * either way; its result tells whether the loop ended in time or was left to finish alone.
 */
#include "runtime/thread.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>

#include "platform/clock.h"
#include "support/wait.h"

namespace orvo {
namespace {

// Plain counters are enough: the tests that read them call RunOnce on their own thread.
class CountingThread : public CThread {
public:
    void Poll() override { ++polls; }
    void OnTimerTick() override { ++ticks; }
    int polls = 0;
    int ticks = 0;
};

TEST(CThread, TurnDispatchesTasksThenPolls) {
    CountingThread t;
    std::vector<int> order;
    t.PostTask([&] { order.push_back(1); });
    t.PostTask([&] { order.push_back(2); });
    EXPECT_TRUE(t.RunOnce(0));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(t.polls, 1);
}

TEST(CThread, TimerTicksEvery100MillisecondsOfItsClock) {
    platform::FakeClock clock;
    CountingThread t;
    t.SetClock(&clock);
    ASSERT_TRUE(t.InitInstance());
    t.RunOnce(0);
    clock.Advance(99);
    t.RunOnce(0);
    EXPECT_EQ(t.ticks, 0);
    clock.Advance(1);
    t.RunOnce(0);
    EXPECT_EQ(t.ticks, 1);
    t.ExitInstance();
    clock.Advance(500);
    t.RunOnce(0);
    EXPECT_EQ(t.ticks, 1) << "no timer after ExitInstance";
}

TEST(CThread, ReadableDescriptorRunsItsHandler) {
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    CountingThread t;
    std::string got;
    t.WatchFd(sv[0], POLLIN, [&](short) {
        char buf[16];
        ssize_t n = ::read(sv[0], buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<size_t>(n));
    });
    t.RunOnce(0);
    EXPECT_EQ(got, "");
    ASSERT_EQ(::write(sv[1], "abc", 3), 3);
    t.RunOnce(1000);  // returns as soon as the socket is readable
    EXPECT_EQ(got, "abc");
    // The "d" written next stays unread in the socket, so `got` does not change.
    t.UnwatchFd(sv[0]);
    ASSERT_EQ(::write(sv[1], "d", 1), 1);
    t.RunOnce(0);
    EXPECT_EQ(got, "abc");
    ::close(sv[0]);
    ::close(sv[1]);
}

TEST(CThread, QuitEndsTheLoopAndStopJoins) {
    auto t = std::make_unique<CountingThread>();
    ASSERT_TRUE(t->CreateThread());
    // StopThread takes the owner by reference to a base-class pointer, so ownership moves into one
    // first.
    std::unique_ptr<CThread> owner = std::move(t);
    EXPECT_TRUE(CThread::StopThread(owner, 3000));
    EXPECT_EQ(owner, nullptr);

    CountingThread direct;
    direct.PostThreadMessage(0x0012 /* WM_QUIT */);
    EXPECT_FALSE(direct.RunOnce(0));
}

// A loop with nothing due by the clock sleeps until a message, I/O or a
// command arrives.
class SleepyThread : public CThread {
public:
    int MsUntilDue() override { return -1; }
    void Poll() override {
        std::lock_guard<std::mutex> lock(mu);
        ++polls;
        cv.notify_all();
    }
    // The time limit turns a lost wake into a failed test instead of a hang.
    bool WaitPolls(int n) {
        std::unique_lock<std::mutex> lock(mu);
        return cv.wait_for(lock, std::chrono::seconds(10), [&] { return polls >= n; });
    }
    std::mutex mu;
    std::condition_variable cv;
    int polls = 0;
};

TEST(CThread, AnIdleLoopStillWakesForACommand) {
    auto owner = std::make_unique<SleepyThread>();
    SleepyThread* t = owner.get();
    ASSERT_TRUE(owner->CreateThread());
    // Nothing is due, so the first turn waits; a queued operation wakes it.
    t->PostTask([] {});
    EXPECT_TRUE(t->WaitPolls(1));
    std::unique_ptr<CThread> base = std::move(owner);
    EXPECT_TRUE(CThread::StopThread(base, 3000)) << "a sleeping loop still stops at once";
}

// A master stuck inside its loop: StopThread gives up, closes the connection
// under it, and the object lives on until the thread lets go, then deletes itself.
class StuckThread : public CThread {
public:
    // The base class learns of the descriptor through WatchFd; the handler itself has nothing to
    // do.
    StuckThread(int fd, std::atomic<bool>* deleted) : fd_(fd), deleted_(deleted) {
        WatchFd(fd_, POLLIN, [](short) {});
    }
    // The flag lives outside the object, so it can still be read after the deletion.
    ~StuckThread() override {
        ::close(fd_);
        *deleted_ = true;
    }
    void Poll() override {
        std::unique_lock<std::mutex> lock(mu);
        entered = true;
        cv.notify_all();
        // Waiting gives up `mu`, which lets the test see `entered` and later set `release`.
        cv.wait(lock, [&] { return release; });
    }
    void OnAbandoned() override { abandoned = true; }

    std::mutex mu;
    std::condition_variable cv;
    bool entered = false;
    bool release = false;
    // Atomic because the test reads it without taking `mu`.
    std::atomic<bool> abandoned{false};

private:
    int fd_;
    std::atomic<bool>* deleted_;
};

TEST(CThread, StopOfAStuckThreadReleasesItsDescriptorsAndKeepsTheCallerGoing) {
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    std::atomic<bool> deleted{false};
    auto* raw = new StuckThread(sv[0], &deleted);
    std::unique_ptr<CThread> owner(raw);
    ASSERT_TRUE(owner->CreateThread());
    {
        // Only once Poll has been entered is the loop sure to be stuck when the 50 ms run out.
        std::unique_lock<std::mutex> lock(raw->mu);
        raw->cv.wait(lock, [&] { return raw->entered; });
    }
    EXPECT_FALSE(CThread::StopThread(owner, 50));
    EXPECT_EQ(owner, nullptr);
    EXPECT_TRUE(raw->abandoned);
    EXPECT_FALSE(deleted);

    char c;
    // A result of 0 is end of stream, seen here before the destructor has run.
    EXPECT_EQ(::read(sv[1], &c, 1), 0) << "the peer sees the connection closed";

    {
        // Notify under the lock: once it is released the thread may delete the object.
        std::lock_guard<std::mutex> lock(raw->mu);
        raw->release = true;
        raw->cv.notify_all();
    }
    // From here on `raw` may dangle, so only the local flag is looked at.
    EXPECT_TRUE(test::WaitUntil([&] { return deleted.load(); }))
        << "the thread deletes its object when it finally ends";
    ::close(sv[1]);
}

}  // namespace
}  // namespace orvo
