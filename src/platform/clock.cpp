/*
 * Supplies steady_clock milliseconds cut to their low 32 bits, so 4294967296 reads as 0, through
 * one shared instance.
 */
#include "platform/clock.h"

#include <chrono>

namespace orvo::platform {

uint32_t SystemClock::Ticks() const {
    using namespace std::chrono;
    return static_cast<uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

SystemClock& SystemClock::Instance() {
    static SystemClock clock;
    return clock;
}

}  // namespace orvo::platform
