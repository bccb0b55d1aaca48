/*
 * Checks that a default SystemTime reads the system clock once, at construction. Also checks how
 * seconds plus microseconds convert: milliseconds drop sub-millisecond parts, and milliseconds and
 * microseconds stay 64-bit past the range of 32-bit seconds, while getSeconds wraps to 32 bits.
 */
#include "vorn/core/SystemTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

namespace {

// Same clock and unit as the millisecond reading, so two calls can bracket the construction.
int64_t nowInMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

TEST(SystemTime, ReadsTheClockOnceAtConstruction) {
    const int64_t before = nowInMilliseconds();
    vorn::SystemTime time;
    const int64_t after = nowInMilliseconds();
    const int64_t first = time.getMilliSeconds();
    EXPECT_LE(before, first);
    EXPECT_GE(after, first);
    // A second read must equal the first, because the value is fixed when the object is made.
    EXPECT_EQ(first, time.getMilliSeconds());
    EXPECT_EQ(first / 1000, time.getSeconds());
    EXPECT_EQ(first, time.getMicroSeconds() / 1000);
}

TEST(SystemTime, MicrosecondsBelowAMillisecondAreDropped) {
    // 999 µs add 999/1000 = 0 ms, so the result is 1000; 1000 µs add exactly 1 ms.
    EXPECT_EQ(1000, vorn::SystemTime(1, 999).getMilliSeconds());
    EXPECT_EQ(1001, vorn::SystemTime(1, 1000).getMilliSeconds());
    EXPECT_EQ(1999, vorn::SystemTime(1, 999999).getMilliSeconds());
    EXPECT_EQ(1999999, vorn::SystemTime(1, 999999).getMicroSeconds());
}

TEST(SystemTime, InstantsAfter2038KeepTheirMilliseconds) {
    // 2040-01-01 00:00:00 UTC lies beyond the 32-bit seconds.
    const int64_t seconds = 2208988800LL;
    vorn::SystemTime time(seconds, 123456);
    EXPECT_EQ(seconds * 1000 + 123, time.getMilliSeconds());
    EXPECT_EQ(seconds * 1000000 + 123456, time.getMicroSeconds());
    // getSeconds is 32-bit, so the expected value is the seconds wrapped through uint32 to int32.
    EXPECT_EQ(static_cast<int32_t>(static_cast<uint32_t>(seconds)), time.getSeconds());
}

} // namespace
