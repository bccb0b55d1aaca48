#include "service_frame/ConsoleSignals.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// The console's events as their numbers come: the four stop events stop the service, whether or not
// there is one yet; the others (3 and 4 unused, 5 user logoff, anything higher) are not the service's.
TEST(ConsoleSignalsTest, OnlyTheFourStopEventsStopTheService) {
    struct Case {
        uint32_t event;
        bool stops;
    };
    const Case cases[] = {{0, true},  {1, true}, {2, true},  {3, false},          {4, false},
                          {5, false}, {6, true}, {7, false}, {0xFFFFFFFFu, false}};
    for (const Case& c : cases) {
        int shutDowns = 0;
        ConsoleSignals signals([&] { ++shutDowns; });
        EXPECT_EQ(signals.consoleHandler(c.event), c.stops) << c.event;
        EXPECT_EQ(shutDowns, c.stops ? 1 : 0) << c.event;
    }
}

} // namespace
