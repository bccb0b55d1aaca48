#include "simulators/velmora/VelmoraStation.h"
#include "tests/support/VelmoraTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <future>
#include <string>
#include <thread>
#include <vector>

using testdev::expectUsbFailure;
using testdev::thrownBy;
using namespace velmora;

namespace {

class VelmoraStationTest : public ::testing::Test {
protected:
    void SetUp() override { host.port.connect(); }

    // Events on and the station frozen in time, so that only the test moves it.
    void manualWithEvents() {
        host.station->setManual(true);
        ASSERT_EQ(4u, host.send(eventsOn));
    }

    std::vector<std::string> asks() { return logLines(*host.station, "event #"); }

    // The next event of the station: a read brings whatever has come by then, which on a slow machine
    // may be several events at once, so they are taken one by one.
    std::string nextEvent() {
        if (unread.empty()) unread = host.readEvents();
        const size_t length = unread.empty() ? 0 : unread[0] == '#' || unread[0] == '$' ? 2 : 1;
        std::string event = unread.substr(0, length);
        unread.erase(0, length);
        return event;
    }

    StationHost host;
    std::string unread;
};

TEST_F(VelmoraStationTest, AnswersTheIdentityCodes) {
    const std::string longest(64, 'V');
    struct Case {
        const char* what;
        std::function<void(VelmoraStation&)> setUp;
        uint32_t code;
        std::string answer;
    };
    const Case cases[] = {
        {"default version", [](VelmoraStation&) {}, VelmoraStation::VERSION_CODE,
         std::string("VELMORA-SIM 1.00") + '\0'},
        {"64 characters go without their zero", [&](VelmoraStation& s) { s.setVersion(longest); },
         VelmoraStation::VERSION_CODE, longest},
        {"normal firmware", [](VelmoraStation&) {}, VelmoraStation::FIRMWARE_CODE, bytes({0, 0, 0})},
        {"firmware state as set", [](VelmoraStation& s) { s.setFirmwareState(0, 0, 0x80); },
         VelmoraStation::FIRMWARE_CODE, bytes({0, 0, 0x80})},
        {"default serial", [](VelmoraStation&) {}, VelmoraStation::SERIAL_CODE, bytes({1, 2, 3})},
        {"serial as set", [](VelmoraStation& s) { s.setSerial(0xAB, 0, 0xFF); }, VelmoraStation::SERIAL_CODE,
         bytes({0xAB, 0, 0xFF})},
    };
    for (const Case& c : cases) {
        c.setUp(*host.station);
        EXPECT_EQ(c.answer, host.call(c.code)) << c.what;
    }
    EXPECT_FALSE(host.station->setVersion(longest + "V"));
    EXPECT_EQ(longest, host.call(VelmoraStation::VERSION_CODE));
}

TEST_F(VelmoraStationTest, RefusesReadsWritesAndUnknownCodes) {
    char buffer[8] = {};
    expectUsbFailure(thrownBy([&] { host.port.read(vorn::StaticPointer<char>(buffer, 8), 8, {}); }), EINVAL);
    expectUsbFailure(thrownBy([&] { host.port.write(vorn::StaticPointer<char>(buffer, 8), 8, {}); }), EINVAL);
    for (uint32_t code : {0u, 0x222000u, 0x222014u, 0x222018u, 0x222020u, 0x222028u})
        expectUsbFailure(thrownBy([&] { host.call(code); }), EINVAL);
}

TEST_F(VelmoraStationTest, TakesTheThreeRequestsAndRefusesAnythingElse) {
    struct Case {
        std::string request;
        const char* logged; // the start of its log line
        bool taken;
    };
    const Case cases[] = {
        {powerOn, "power on bytes 04 02 01 00", true},
        {powerOff, "power off bytes 04 02 00 00", true},
        {eventsOn, "events on bytes 04 04 01 00", true},
        {eventsOff, "events off bytes 04 04 00 00", true},
        {streamRequest(4, 0), "stream flags 04 bits 0 bytes 12 03 04 00", true},
        {bytes({4, 7, 1, 0}), "protocol-error command 07 bytes 04 07 01 00", false},
        {bytes({5, 2, 1, 0}), "protocol-error length 5 of 4 bytes bytes 05 02 01 00", false},
        {bytes({5, 2, 1, 0, 0}), "protocol-error length 5 for command 02 bytes 05 02 01 00 00", false},
        {bytes({4, 4, 2, 0}), "protocol-error value 2 for command 04 bytes 04 04 02 00", false},
        {bytes({4, 2, 0, 1}), "protocol-error value 256 for command 02 bytes 04 02 00 01", false},
        {bytes({4, 3, 0, 0}), "protocol-error length 4 for command 03 bytes 04 03 00 00", false},
        {bytes({1}), "protocol-error short request bytes 01", false},
    };
    for (const Case& c : cases) {
        const size_t before = host.station->getLog().getLines().size();
        if (c.taken) {
            EXPECT_EQ(c.request.size(), host.send(c.request)) << c.logged;
        } else {
            expectUsbFailure(thrownBy([&] { host.send(c.request); }), EINVAL);
        }
        std::vector<std::string> lines = host.station->getLog().getLines();
        ASSERT_EQ(before + 1, lines.size()) << c.logged;
        EXPECT_EQ(0u, withoutTime(lines.back()).rfind(c.logged, 0)) << lines.back();
    }
}

TEST_F(VelmoraStationTest, ShortSendReportsFewerBytesForOneRequest) {
    host.station->shortSendNext(3);
    EXPECT_EQ(3u, host.send(powerOn));
    EXPECT_EQ(4u, host.send(powerOn));
    EXPECT_TRUE(host.station->getStats().power);
}

TEST_F(VelmoraStationTest, LogsEachStreamWithItsFormatAndTheDecodersPacket) {
    const std::string zeros(13, '\0');
    struct Case {
        std::string request;
        const char* logged;
    };
    const Case cases[] = {
        {streamRequest(0x02, 18, bytes({0xAA}) + zeros),
         "stream flags 02 bits 18 bytes 12 03 02 12 AA 00 00 00 00 00 00 00 00 00 00 00 00 00 format "
         "Motorola loco word packet MM loco a=0 f0=0 v=0 efgh=0000"},
        {streamRequest(0x43, 18), "format Motorola word packet MM acc module=0 port=0 off"},
        {streamRequest(0x84, 42), "format DCC packet 42 bits, first 1"},
        {streamRequest(0x08, 17, bytes({0x0B, 0x80, 0x80})), "format mfx packet mfx verify a=1"},
        {streamRequest(0x01, 8), "format unknown"},
    };
    host.station->getLog().setDecoder(DCC, [](const TrackStream& stream) {
        return std::to_string(stream.bitCount) + " bits, first " + (stream.bit(0) ? "1" : "0");
    });
    for (const Case& c : cases) {
        std::string request = c.request;
        if ((request[2] & 0x0F) == DCC) request[4] = '\x80';
        host.send(request);
        const std::string line = withoutTime(host.station->getLog().getLines().back());
        const std::string expected = c.logged;
        ASSERT_GE(line.size(), expected.size());
        EXPECT_EQ(expected, line.substr(line.size() - expected.size())) << line;
    }
}

TEST_F(VelmoraStationTest, SendTimesFollowTheFormat) {
    struct Case {
        TrackStream stream;
        int64_t microseconds;
    };
    auto stream = [](uint8_t flags, uint8_t bitCount, std::initializer_list<uint8_t> bits = {}) {
        TrackStream s;
        s.flags = flags;
        s.bitCount = bitCount;
        std::copy(bits.begin(), bits.end(), s.bits.begin());
        return s;
    };
    const Case cases[] = {
        {stream(0x02, 18), 18 * 208 + 1500},
        {stream(0x42, 18), 18 * 208 + 750},
        {stream(0x03, 18), 18 * 104 + 1000},
        {stream(0xC3, 18), 18 * 104 + 500},
        // 1 0 1 1 then 0 0 0 0: three ones and five zeros.
        {stream(0x04, 8, {0xB0}), 3 * 116 + 5 * 200},
        {stream(0x04, 0), 0},
        {stream(0x08, 40), 40 * 100 + 500},
        {stream(0x00, 40), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.microseconds, VelmoraStation::sendTime(c.stream).count()) << int(c.stream.flags);
}

TEST_F(VelmoraStationTest, EventReadsWaitAndReturnWholeEvents) {
    ASSERT_EQ(4u, host.send(eventsOn));
    std::future<std::string> waiting = std::async(std::launch::async, [&] { return host.readEvents(); });
    ASSERT_TRUE(host.waitForWaitingReads(1));
    ASSERT_TRUE(host.station->setShortCircuit(true));
    EXPECT_EQ("!", waiting.get());

    // 40 errors are 80 bytes: a read takes whole events up to 64 bytes, a small buffer fewer.
    for (uint8_t code = 0; code < 40; ++code)
        ASSERT_TRUE(host.station->raiseError(code));
    std::string first = host.readEvents();
    ASSERT_EQ(64u, first.size());
    EXPECT_EQ(bytes({'$', 0, '$', 1}), first.substr(0, 4));
    EXPECT_EQ(bytes({'$', 32, '$', 33}), host.readEvents(5));
    EXPECT_EQ(12u, host.readEvents().size());

    // A raw event is one read as given, none joined to it.
    host.station->setShortCircuit(false);
    host.station->injectRawEvent(bytes({0x41, 0x21}));
    host.station->injectRawEvent("");
    host.station->raiseBufferEmpty(2);
    EXPECT_EQ("\"", host.readEvents());
    EXPECT_EQ(bytes({0x41, 0x21}), host.readEvents());
    EXPECT_EQ("", host.readEvents());
    EXPECT_EQ(bytes({'#', 2}), host.readEvents());
    std::vector<std::string> logged;
    for (const std::string& line : logLines(*host.station, "event ")) {
        if (line.compare(0, 7, "event $") != 0) logged.push_back(line);
    }
    EXPECT_EQ((std::vector<std::string>{"event ! bytes 21", "event \" bytes 22", "event raw bytes 41 21",
                                        "event raw no bytes", "event #2 bytes 23 02"}),
              logged);
}

TEST_F(VelmoraStationTest, EventsAreQueuedOnlyWhileEnabled) {
    EXPECT_FALSE(host.station->setShortCircuit(true));
    EXPECT_FALSE(host.station->raiseError(1));
    EXPECT_FALSE(host.station->injectRawEvent("x"));
    EXPECT_FALSE(host.station->raiseBufferEmpty(0));
    host.send(eventsOn);
    host.station->raiseError(2);
    // Disabling drops what nobody read.
    host.send(eventsOff);
    host.send(eventsOn);
    host.station->raiseError(3);
    EXPECT_EQ(bytes({'$', 3}), host.readEvents());
}

TEST_F(VelmoraStationTest, AFailureArmsTheNextCallOfItsCodeOnly) {
    host.station->failNext(VelmoraStation::VERSION_CODE, 7);
    EXPECT_EQ(bytes({1, 2, 3}), host.call(VelmoraStation::SERIAL_CODE));
    expectUsbFailure(thrownBy([&] { host.call(VelmoraStation::VERSION_CODE); }), 7);
    EXPECT_EQ(std::string("VELMORA-SIM 1.00") + '\0', host.call(VelmoraStation::VERSION_CODE));

    // A read already waiting is the next call of its code.
    std::future<void> reading = std::async(std::launch::async, [&] {
        expectUsbFailure(thrownBy([&] { host.call(VelmoraStation::DEBUG_EVENT_CODE); }), 5);
    });
    ASSERT_TRUE(host.waitForWaitingReads(1));
    host.station->failNext(VelmoraStation::DEBUG_EVENT_CODE, 5);
    reading.get();
    host.station->injectDebug("AB");
    EXPECT_EQ("AB", host.call(VelmoraStation::DEBUG_EVENT_CODE));
}

TEST_F(VelmoraStationTest, AReadWokenByItsEventIsCancelledAndLeavesNothingWaiting) {
    vorn::Pointer<vorn::Event> stop = vorn::DynamicPointer<vorn::Event>(new vorn::Event());
    std::future<void> reading = std::async(std::launch::async, [&] {
        expectUsbFailure(thrownBy([&] { host.call(VelmoraStation::BUS_EVENT_CODE, "", 64, stop); }),
                         ECANCELED);
    });
    ASSERT_TRUE(host.waitForWaitingReads(1));
    stop->notify();
    reading.get();
    EXPECT_EQ(0u, host.station->getStats().waiting);
}

TEST_F(VelmoraStationTest, PowerOnAfterOneStreamAsksForThreeAndOwesUntilAnswered) {
    manualWithEvents();
    host.send(streamRequest(0x04, 10));
    EXPECT_TRUE(asks().empty());
    host.send(powerOn);
    EXPECT_EQ(std::vector<std::string>{"event #1 bytes 23 01"}, asks());
    EXPECT_EQ(bytes({'#', 1}), host.readEvents());
    // Owed until three streams came; the buffer is then full.
    for (int i = 0; i < 3; ++i)
        host.send(streamRequest(0x04, 10));
    EXPECT_EQ(1u, asks().size());
    EXPECT_EQ(4u, host.station->getStats().buffered);
    EXPECT_EQ(0u, host.station->getStats().sent);

    ASSERT_TRUE(host.station->consume(1));
    EXPECT_EQ("event #3 bytes 23 03", asks().back());
    ASSERT_TRUE(host.station->consume(5));
    VelmoraStation::Stats stats = host.station->getStats();
    EXPECT_EQ(4u, stats.sent);
    EXPECT_EQ(0u, stats.buffered);
    EXPECT_EQ(1u, stats.underruns);
    // Still owed: the "#3" got no stream yet.
    EXPECT_EQ(2u, asks().size());
    host.send(streamRequest(0x04, 10));
    EXPECT_EQ("event #1 bytes 23 01", asks().back());
}

TEST_F(VelmoraStationTest, WithoutEventsOrPowerTheStationNeitherAsksNorSends) {
    struct Case {
        bool events;
        bool power;
    };
    for (Case c : {Case{true, false}, Case{false, true}}) {
        StationHost other(6);
        other.port.connect();
        other.station->setManual(true);
        other.send(c.events ? eventsOn : eventsOff);
        other.send(c.power ? powerOn : powerOff);
        for (int i = 0; i < 3; ++i)
            other.send(streamRequest(0x02, 18));
        ASSERT_TRUE(other.station->consume(3));
        VelmoraStation::Stats stats = other.station->getStats();
        EXPECT_EQ(0u, stats.sent) << c.events << c.power;
        EXPECT_EQ(3u, stats.buffered) << c.events << c.power;
        EXPECT_EQ(0u, stats.underruns) << c.events << c.power;
        EXPECT_TRUE(logLines(*other.station, "event ").empty()) << c.events << c.power;
    }
}

TEST_F(VelmoraStationTest, TakesMoreStreamsThanSlotsAndDropsBeyondSixteen) {
    manualWithEvents();
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(18u, host.send(streamRequest(0x08, 20)));
    VelmoraStation::Stats stats = host.station->getStats();
    EXPECT_EQ(20u, stats.streams);
    EXPECT_EQ(16u, stats.overflows);
    EXPECT_EQ(4u, stats.dropped);
    EXPECT_EQ(16u, stats.buffered);
}

TEST_F(VelmoraStationTest, AnUnansweredAskIsRepeatedInAutoMode) {
    host.send(eventsOn);
    host.send(powerOn);
    EXPECT_EQ(bytes({'#', 0}), nextEvent());
    // Nobody sends: after its time the ask counts as answered and comes again.
    EXPECT_EQ(bytes({'#', 0}), nextEvent());
    EXPECT_EQ(1u, host.station->getStats().underruns);
    EXPECT_FALSE(host.station->consume(1));
}

TEST_F(VelmoraStationTest, AtTimingScaleZeroTheStationKeepsAsking) {
    ASSERT_TRUE(host.station->setTimingScale(0));
    host.send(eventsOn);
    std::atomic<bool> done{false};
    vorn::Pointer<vorn::Event> stop = vorn::DynamicPointer<vorn::Event>(new vorn::Event());
    // The driver's part: every "#n" is answered at once with 4 - n streams.
    std::thread driver([&] {
        try {
            while (!done) {
                std::string events = host.call(VelmoraStation::BUS_EVENT_CODE, "", 64, stop);
                for (size_t i = 0; i + 1 < events.size(); i += 2) {
                    for (int n = events[i + 1]; n < 4; ++n)
                        host.send(streamRequest(0x04, 24));
                }
            }
        } catch (const vorn::NativeException&) {
        }
    });
    host.send(powerOn);
    EXPECT_TRUE(host.station->waitUntil([&] { return host.station->getStats().sent >= 200; }, patience));
    done = true;
    stop->notify();
    driver.join();
    VelmoraStation::Stats stats = host.station->getStats();
    EXPECT_GE(stats.streams, stats.sent);
    EXPECT_GE(stats.underruns, 1u);
    EXPECT_GE(asks().size(), 50u);
}

} // namespace
