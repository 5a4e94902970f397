#include "platform/local_time.h"

#include <sys/time.h>

#include <cstdio>
#include <ctime>
#include <mutex>

namespace orvo::platform {
namespace {

std::mutex g_sourceLock;
std::function<LocalTimeValue()> g_source;

LocalTimeValue SystemLocalTime() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm parts{};
    localtime_r(&ts.tv_sec, &parts);
    LocalTimeValue t;
    t.year = static_cast<uint16_t>(parts.tm_year + 1900);
    t.month = static_cast<uint16_t>(parts.tm_mon + 1);
    t.day = static_cast<uint16_t>(parts.tm_mday);
    t.dayOfWeek = static_cast<uint16_t>(parts.tm_wday == 0 ? 7 : parts.tm_wday);
    t.hour = static_cast<uint16_t>(parts.tm_hour);
    t.minute = static_cast<uint16_t>(parts.tm_min);
    t.second = static_cast<uint16_t>(parts.tm_sec > 59 ? 59 : parts.tm_sec);
    t.millisecond = static_cast<uint16_t>(ts.tv_nsec / 1000000);
    return t;
}

}  // namespace

LocalTimeValue LocalTime() {
    {
        std::lock_guard<std::mutex> lock(g_sourceLock);
        if (g_source) return g_source();
    }
    return SystemLocalTime();
}

void SetLocalTimeSource(std::function<LocalTimeValue()> source) {
    std::lock_guard<std::mutex> lock(g_sourceLock);
    g_source = std::move(source);
}

std::string FormatDateTime(const LocalTimeValue& t) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u.%03u", t.year, t.month, t.day,
                  t.hour, t.minute, t.second, t.millisecond);
    return buf;
}

}  // namespace orvo::platform
