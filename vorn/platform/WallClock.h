#pragma once

#include <cstdint>

namespace vorn {
namespace platform {

// The wall-clock time as seconds since 1970-01-01 00:00 UTC and microseconds within that second.
struct WallClockReading {
    int64_t seconds;
    int32_t microseconds;
};

// Local calendar fields of one instant: month 1 to 12, hour 0 to 23.
struct LocalCalendarTime {
    int32_t year;
    int32_t month;
    int32_t day;
    int32_t hour;
    int32_t minute;
    int32_t second;
};

WallClockReading readWallClock();

// Converts seconds since 1970 into the local calendar (thread-safe). Returns false, with every field 0,
// when the system cannot represent the instant.
bool toLocalCalendarTime(int64_t seconds, LocalCalendarTime& result);

} // namespace platform
} // namespace vorn
