/*
 * Reads the wall clock as calendar fields, or asks a replacement source if one is set, and formats
 * the result as text. The two date conversions are independent of that: they count days in
 * 400-year eras, with years that start in March so that a leap day falls at the end.
 */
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
    // Every frame line asks for the time: the calendar fields are worked out
    // once per second and thread, not once per frame.
    thread_local time_t cachedSecond = -1;
    thread_local tm parts{};
    if (ts.tv_sec != cachedSecond) {
        localtime_r(&ts.tv_sec, &parts);
        cachedSecond = ts.tv_sec;
    }
    LocalTimeValue t;
    t.year = static_cast<uint16_t>(parts.tm_year + 1900);
    t.month = static_cast<uint16_t>(parts.tm_mon + 1);
    t.day = static_cast<uint16_t>(parts.tm_mday);
    // tm_wday counts Sunday as 0, which becomes 7 here; Monday to Saturday keep 1 to 6.
    t.dayOfWeek = static_cast<uint16_t>(parts.tm_wday == 0 ? 7 : parts.tm_wday);
    t.hour = static_cast<uint16_t>(parts.tm_hour);
    t.minute = static_cast<uint16_t>(parts.tm_min);
    // A leap second may appear as 60 and is held at 59.
    t.second = static_cast<uint16_t>(parts.tm_sec > 59 ? 59 : parts.tm_sec);
    t.millisecond = static_cast<uint16_t>(ts.tv_nsec / 1000000);
    return t;
}

}  // namespace

int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    // January and February belong to the year before: 1970-01-01 gives y 1969, era 4, yoe 369, doy
    // 306 and doe 135080, and 4 * 146097 + 135080 - 719468 is 0.
    y -= m <= 2;
    // Subtracting 399 makes the division round down for negative years: -1 falls in era -1, not 0.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, int64_t& m, int64_t& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // Takes the leap days out before dividing by 365. Day 0 has doe 135080, so (135080 - 92 + 3 -
    // 0) / 365 gives 369.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = yoe + era * 400 + (m <= 2);
}

LocalTimeValue LocalTime() {
    {
        std::lock_guard<std::mutex> lock(g_sourceLock);
        // The source runs with the lock held, so it must not call LocalTime or SetLocalTimeSource.
        if (g_source) return g_source();
    }
    return SystemLocalTime();
}

void SetLocalTimeSource(std::function<LocalTimeValue()> source) {
    std::lock_guard<std::mutex> lock(g_sourceLock);
    g_source = std::move(source);
}

std::string FormatDateTime(const LocalTimeValue& t) {
    // "%04u-%02u-%02u %02u:%02u:%02u.%03u" by hand: it runs for every frame.
    if (t.year > 9999 || t.month > 99 || t.day > 99 || t.hour > 99 || t.minute > 99 ||
        t.second > 99 || t.millisecond > 999) {
        char buf[48];
        std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u.%03u", t.year, t.month, t.day,
                      t.hour, t.minute, t.second, t.millisecond);
        return buf;
    }
    char buf[23];
    auto put = [&buf](int at, unsigned value, int digits) {
        // Fills from the last digit backwards, with leading zeros: 7 in three digits becomes
        // "007".
        for (int i = digits - 1; i >= 0; --i, value /= 10) buf[at + i] = char('0' + value % 10);
    };
    put(0, t.year, 4);
    buf[4] = '-';
    put(5, t.month, 2);
    buf[7] = '-';
    put(8, t.day, 2);
    buf[10] = ' ';
    put(11, t.hour, 2);
    buf[13] = ':';
    put(14, t.minute, 2);
    buf[16] = ':';
    put(17, t.second, 2);
    buf[19] = '.';
    put(20, t.millisecond, 3);
    return std::string(buf, sizeof buf);
}

}  // namespace orvo::platform
