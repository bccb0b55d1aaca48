#include "vorn/core/SystemTime.h"

#include "vorn/platform/WallClock.h"

namespace vorn {

SystemTime::SystemTime() {
    platform::WallClockReading now = platform::readWallClock();
    seconds = now.seconds;
    microseconds = now.microseconds;
}

SystemTime::SystemTime(int64_t secs, int32_t micros) : seconds(secs), microseconds(micros) {}

} // namespace vorn
