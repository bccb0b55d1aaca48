#include "vorn/SystemTime.h"

#include "vorn/platform/WallClock.h"

namespace vorn {

SystemTime::SystemTime() {
    platform::WallClockReading now = platform::readWallClock();
    seconds = now.seconds;
    microseconds = now.microseconds;
}

SystemTime::SystemTime(int64_t seconds, int32_t microseconds)
    : seconds(seconds), microseconds(microseconds) {}

} // namespace vorn
