#pragma once

#include <cstdint>

namespace vorn {

// One instant of the wall clock, read once at construction. The seconds are kept in 64 bits so that
// the milliseconds and microseconds stay right after January 2038.
class SystemTime {
public:
    // Reads the current wall-clock time.
    SystemTime();
    // A given instant: seconds since 1970-01-01 00:00 UTC and microseconds within that second
    // (0 to 999999).
    SystemTime(int64_t seconds, int32_t microseconds);

    // The seconds since 1970 as a 32-bit value.
    int32_t getSeconds() const { return static_cast<int32_t>(seconds); }
    int64_t getMilliSeconds() const { return seconds * 1000 + microseconds / 1000; }
    int64_t getMicroSeconds() const { return seconds * 1000000 + microseconds; }

private:
    int64_t seconds;
    int32_t microseconds;
};

} // namespace vorn
