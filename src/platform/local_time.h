#pragma once
// Wall-clock time of the PC with milliseconds, as the clock synchronisation
// command and the log time stamps need it.

#include <cstdint>
#include <functional>
#include <string>

namespace orvo::platform {

struct LocalTimeValue {
    uint16_t year = 1970;
    uint16_t month = 1;      // 1..12
    uint16_t day = 1;        // 1..31
    uint16_t dayOfWeek = 4;  // 1 Monday .. 7 Sunday (as CP56Time2a counts it)
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    uint16_t millisecond = 0;
};

LocalTimeValue LocalTime();

// Replaces the time source (tests pin the time); an empty function restores the PC's clock.
void SetLocalTimeSource(std::function<LocalTimeValue()> source);

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d);
void CivilFromDays(int64_t z, int64_t& y, int64_t& m, int64_t& d);

// "YYYY-MM-DD HH:MM:SS.mmm", as the frame lines show it.
std::string FormatDateTime(const LocalTimeValue& t);

}  // namespace orvo::platform
