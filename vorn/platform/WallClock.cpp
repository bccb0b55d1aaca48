#include "vorn/platform/WallClock.h"

#include <time.h>

namespace vorn {
namespace platform {

WallClockReading readWallClock() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return WallClockReading{static_cast<int64_t>(now.tv_sec), static_cast<int32_t>(now.tv_nsec / 1000)};
}

bool toLocalCalendarTime(int64_t seconds, LocalCalendarTime& result) {
    result = LocalCalendarTime{};
    time_t instant = static_cast<time_t>(seconds);
    tm calendar{};
    if (static_cast<int64_t>(instant) != seconds || localtime_r(&instant, &calendar) == nullptr) return false;
    result.year = calendar.tm_year + 1900;
    result.month = calendar.tm_mon + 1;
    result.day = calendar.tm_mday;
    result.hour = calendar.tm_hour;
    result.minute = calendar.tm_min;
    result.second = calendar.tm_sec;
    return true;
}

} // namespace platform
} // namespace vorn
