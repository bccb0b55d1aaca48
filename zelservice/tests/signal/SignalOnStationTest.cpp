// The signal manager driving the simulated station through the USB link, as the command station system
// runs them.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "simulators/velmora/VelmoraConsole.h"
#include "tests/support/VelmoraTestSupport.h"
#include "zelservice/signal/BusInterfaceUsb.h"
#include "zelservice/signal/SignalManager.h"
#include "tests/support/SignalTestSupport.h"

using velmora::patience;
using velmora::VelmoraStation;

namespace {

typedef std::vector<std::string> Lines;

// Each test gets a fresh simulated station, a console bound to that station, a USB bus link, and a
// format record. Each test calls start before using the manager, which stays null until then.
class SignalOnStationTest : public ::testing::Test {
protected:
    SignalOnStationTest()
        : host(3), console(host.station), link(vorn::DynamicPointer<BusInterfaceUsb>(new BusInterfaceUsb(3))),
          record(std::make_shared<signaltest::FormatRecord>()) {}

    // The manager is built with the link and is released first, before the fixture drops its own
    // link reference.
    ~SignalOnStationTest() override {
        manager.reset();
        link.setNull();
    }

    // manual: the station sends nothing by itself.
    void start(bool manual) {
        // The mode must be set before the link and manager start, so the station's first log lines
        // already follow it.
        EXPECT_EQ(Lines{"ok"}, console.execute(manual ? "mode manual" : "mode auto"));
        // The link is initialised before it is handed to the new SignalManager.
        link->init();
        manager.reset(new SignalManager(signaltest::protocols(), link, signaltest::recordingFormats(record)));
    }

    // The track log without times, streams shortened to their kind.
    Lines track() {
        Lines lines;
        for (const std::string& line : host.station->getLog().getLines()) {
            std::string text = velmora::withoutTime(line);
            // rfind with position 0 only tests for a prefix, so "stream 18 …" becomes "stream",
            // while a line that begins with "streams" stays as it is.
            lines.push_back(text.rfind("stream ", 0) == 0 ? "stream" : text);
        }
        return lines;
    }

    bool waitForStreams(uint64_t count) {
        // This returns false when patience runs out, so an ASSERT on the result stops the test
        // instead of letting it read stats that are not ready.
        return host.station->waitUntil([&] { return host.station->getStats().streams >= count; }, patience);
    }

    velmora::StationHost host;
    velmora::VelmoraConsole console;
    vorn::Pointer<BusInterfaceUsb> link;
    std::shared_ptr<signaltest::FormatRecord> record;
    std::unique_ptr<SignalManager> manager;
};

TEST_F(SignalOnStationTest, PowerOnSendsOneStreamAndTheFirstAskIsAnsweredWithThree) {
    start(true);
    // In manual mode, start alone logs events on and power off, but no stream.
    EXPECT_EQ((Lines{"events on bytes 04 04 01 00", "power off bytes 04 02 00 00"}), track());
    manager->setPower(true);
    // Four streams in total: one sent at power on and three more after event #1.
    ASSERT_TRUE(waitForStreams(4));
    EXPECT_EQ((Lines{"events on bytes 04 04 01 00", "power off bytes 04 02 00 00", "stream",
                     "power on bytes 04 02 01 00", "event #1 bytes 23 01", "stream", "stream", "stream"}),
              track());
}

TEST_F(SignalOnStationTest, WithoutEventsOrPowerTheStationNeitherAsksNorSends) {
    start(true);
    // The first five bytes are given and the other thirteen are zero.
    unsigned char stream[18] = {18, 3, 0x02, 18, 0xAA};
    link->sendRequest(stream);
    link->sendRequest(stream);
    EXPECT_EQ(Lines{"ok"}, console.execute("consume 4"));
    // Events are switched off before power on, so the test expects three buffered streams, none
    // sent, and no log line that starts with "event ".
    link->enableZelEvents(false);
    manager->setPower(true);
    EXPECT_EQ(Lines{"ok"}, console.execute("consume 4"));
    VelmoraStation::Stats stats = host.station->getStats();
    EXPECT_EQ(3u, stats.buffered);
    EXPECT_EQ(0u, stats.sent);
    for (const std::string& line : track())
        EXPECT_NE(0u, line.rfind("event ", 0)) << line;
}

TEST_F(SignalOnStationTest, InManualModeOnlyConsumeEmptiesTheBuffer) {
    start(true);
    manager->setPower(true);
    ASSERT_TRUE(waitForStreams(4));
    EXPECT_EQ(Lines{"ok"}, console.execute("bufempty 0"));
    // Four more streams on top of the first four; the test expects eight buffered and four
    // overflows, with nothing sent.
    ASSERT_TRUE(waitForStreams(8));
    VelmoraStation::Stats stats = host.station->getStats();
    EXPECT_EQ(8u, stats.buffered);
    EXPECT_EQ(0u, stats.sent);
    EXPECT_EQ(4u, stats.overflows);

    // Going below four slots asks once; the answer to it asks for the rest.
    EXPECT_EQ(Lines{"ok"}, console.execute("consume 8"));
    // This waits for the four streams that follow the asks logged below, which leaves four
    // buffered and one underrun.
    ASSERT_TRUE(waitForStreams(12));
    stats = host.station->getStats();
    EXPECT_EQ(8u, stats.sent);
    EXPECT_EQ(4u, stats.buffered);
    EXPECT_EQ(1u, stats.underruns);
    EXPECT_EQ((Lines{"event #1 bytes 23 01", "event #0 bytes 23 00", "event #3 bytes 23 03",
                     "event #1 bytes 23 01"}),
              velmora::logLines(*host.station, "event #"));
}

TEST_F(SignalOnStationTest, AtTimingScaleZeroTheStationKeepsAsking) {
    // The timing scale is set before start, so automatic mode runs with it from the first ask
    // onwards.
    EXPECT_EQ(Lines{"ok"}, console.execute("timing 0"));
    start(false);
    manager->setPower(true);
    // Power is switched off once 400 streams have been sent, and the counters are then read back
    // through the console.
    ASSERT_TRUE(host.station->waitUntil([&] { return host.station->getStats().sent >= 400; }, patience));
    manager->setPower(false);
    Lines stats = console.execute("stats");
    ASSERT_EQ(2u, stats.size());
    std::istringstream in(stats[0]);
    std::string streams, sent, buffered, overflows, dropped, underruns;
    uint64_t streamCount = 0, sentCount = 0, bufferedCount = 0, overflowCount = 0, droppedCount = 0,
             underrunCount = 0;
    in >> streams >> streamCount >> sent >> sentCount >> buffered >> bufferedCount >> overflows >>
        overflowCount >> dropped >> droppedCount >> underruns >> underrunCount;
    EXPECT_EQ((Lines{"streams", "sent", "buffered", "overflows", "dropped", "underruns"}),
              (Lines{streams, sent, buffered, overflows, dropped, underruns}));
    EXPECT_GE(streamCount, sentCount);
    EXPECT_GE(sentCount, 400u);
    EXPECT_GE(underrunCount, 1u);
    EXPECT_EQ("ok", stats[1]);
}

} // namespace
