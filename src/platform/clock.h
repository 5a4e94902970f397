#pragma once
// Millisecond tick counts for protocol timers. Every timer in the masters is an
// unsigned difference of two 32-bit tick values, so the counter may wrap freely.

#include <atomic>
#include <cstdint>

namespace orvo::platform {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary origin, monotonic, wrapping at 2^32.
    virtual uint32_t Ticks() const = 0;
};

// The monotonic system clock.
class SystemClock final : public Clock {
public:
    uint32_t Ticks() const override;
    static SystemClock& Instance();
};

// A clock that only moves when told to: tests drive protocol timers with it and
// never sleep through them. Safe to read from one thread while another advances it.
class FakeClock final : public Clock {
public:
    explicit FakeClock(uint32_t start = 1000) : now_(start) {}
    uint32_t Ticks() const override { return now_.load(std::memory_order_acquire); }
    void Advance(uint32_t ms) { now_.fetch_add(ms, std::memory_order_acq_rel); }
    void Set(uint32_t ms) { now_.store(ms, std::memory_order_release); }

private:
    std::atomic<uint32_t> now_;
};

// Ticks elapsed from `since` to `now`, correct across the 32-bit wrap.
inline uint32_t TicksSince(uint32_t now, uint32_t since) {
    return now - since;
}

}  // namespace orvo::platform
