#pragma once
// Waiting on another thread's work: poll the condition until it holds, with a
// bound that only keeps a broken run finite (never a measure of speed).

#include <chrono>
#include <functional>
#include <thread>

namespace orvo::test {

inline constexpr std::chrono::milliseconds kWaitBound{10000};

// True as soon as `done` holds; false when it still does not after `bound`.
inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds bound = kWaitBound) {
    const auto giveUp = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= giveUp) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace orvo::test
