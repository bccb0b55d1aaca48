/*
 * Tests Thread::sleep in ordinary and high-resolution form against a timer period range. The
 * platform reads that range through a provider, which a test can replace with
 * setTimerCapsProvider. installCaps points the provider at installedCaps so that a test chooses
 * the smallest and largest period. TearDown sets the provider back to nullptr and clears the
 * interrupt flag, so later tests see the built-in range again.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "vorn/platform/ThreadPlatform.h"
#include "vorn/tests/thread/ThreadTestSupport.h"
#include "vorn/thread/HighResolutionTimerException.h"
#include "vorn/thread/InterruptException.h"
#include "vorn/thread/Thread.h"

namespace vorn {
namespace {

// Read by installedProvider on every call, so installCaps must write it before sleeps that depend
// on it.
platform::TimerCaps installedCaps{};

bool installedProvider(platform::TimerCaps& caps) {
    caps = installedCaps;
    return true;
}

// Returning false reports that the period range could not be read.
bool failingProvider(platform::TimerCaps&) {
    return false;
}

class SleepTest : public ::testing::Test {
protected:
    void TearDown() override {
        // BuiltInPeriodRange depends on this reset after every test.
        platform::setTimerCapsProvider(nullptr);
        Thread::clearInterrupt();
    }
    static void installCaps(uint32_t periodMin, uint32_t periodMax) {
        installedCaps = {periodMin, periodMax};
        platform::setTimerCapsProvider(&installedProvider);
    }
    static double timedSleep(uint32_t ms, bool highResolution) {
        auto start = std::chrono::steady_clock::now();
        Thread::sleep(ms, highResolution);
        return test::millisecondsSince(start);
    }
};

TEST_F(SleepTest, BuiltInPeriodRange) {
    EXPECT_EQ(Thread::getMinHighResolutionTime(), 1u);
    EXPECT_EQ(Thread::getMaxHighResolutionTime(), 1000000u);
}

TEST_F(SleepTest, SleepsLastAtLeastTheirTime) {
    struct Case {
        uint32_t ms;
        bool highResolution;
    };
    for (Case c : std::vector<Case>{{0, false}, {1, true}, {25, false}, {25, true}}) {
        EXPECT_GE(timedSleep(c.ms, c.highResolution), static_cast<double>(c.ms))
            << c.ms << " ms, high resolution " << c.highResolution;
    }
}

TEST_F(SleepTest, HighResolutionRequestsFollowThePeriodRange) {
    installCaps(10, 50);
    // A 0 ms request is below the smallest period of 10, so it is raised to 10 ms.
    EXPECT_GE(timedSleep(0, true), 10.0); // raised to the smallest period
    timedSleep(0, false);                 // a normal sleep keeps 0

    // With a smallest period far above the largest, a request above the largest shows that it took
    // the ordinary wait: raised, it would last the smallest period.
    installCaps(1500, 50);
    EXPECT_GE(timedSleep(50, true), 1500.0);
    // 51 is one above the largest period of 50, so this request takes the ordinary wait and is not
    // raised to 1500.
    double ordinary = timedSleep(51, true);
    EXPECT_GE(ordinary, 51.0);
    EXPECT_LT(ordinary, 1500.0);
}

TEST_F(SleepTest, UnreadablePeriodRangeFailsOnlyHighResolutionSleeps) {
    platform::setTimerCapsProvider(&failingProvider);
    // Without a readable range, neither bound can be reported.
    EXPECT_THROW(Thread::getMinHighResolutionTime(), HighResolutionTimerException);
    EXPECT_THROW(Thread::getMaxHighResolutionTime(), HighResolutionTimerException);
    EXPECT_THROW(Thread::sleep(1, true), HighResolutionTimerException);
    EXPECT_NO_THROW(Thread::sleep(1, false));
}

TEST_F(SleepTest, PendingInterruptEndsEverySleepAtOnce) {
    Thread::currentThread().interrupt();
    uint32_t id = Thread::currentThread().getId();
    for (bool highResolution : {false, true}) {
        // The 10000 ms sleep also throws at once, so throwing leaves the flag set; if it cleared
        // the flag, the next sleep would run for 10 seconds.
        for (uint32_t ms : {0u, 10000u}) {
            try {
                Thread::sleep(ms, highResolution);
                ADD_FAILURE() << ms << " ms did not throw";
            } catch (const InterruptException& e) {
                EXPECT_EQ(e.getThreadId(), id);
            }
        }
    }
    Thread::clearInterrupt();
    // After clearInterrupt, sleep(0) returns normally again.
    EXPECT_NO_THROW(Thread::sleep(0));
}

} // namespace
} // namespace vorn
