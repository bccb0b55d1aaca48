// The bytes of the Velmora's requests and events, without a link or a thread.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zelservice/signal/StationEvent.h"
#include "zelservice/signal/StationRequest.h"

namespace {

typedef std::vector<unsigned char> Bytes;

template <size_t N> Bytes bytesOf(const std::array<unsigned char, N>& request) {
    return Bytes(request.begin(), request.end());
}

TEST(StationRequestTest, EachRequestHasItsBytes) {
    BITSTREAM stream = {BITSTREAM_MOTOROLA, 18, {0x12, 0x34, 0x56, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF}};
    struct Case {
        const char* name;
        Bytes bytes;
        Bytes expected;
    } cases[] = {
        {"power on", bytesOf(StationRequest::trackPower(true)), {0x04, 0x02, 0x01, 0x00}},
        {"power off", bytesOf(StationRequest::trackPower(false)), {0x04, 0x02, 0x00, 0x00}},
        {"events on", bytesOf(StationRequest::enableEvents(true)), {0x04, 0x04, 0x01, 0x00}},
        {"events off", bytesOf(StationRequest::enableEvents(false)), {0x04, 0x04, 0x00, 0x00}},
        {"bit stream", bytesOf(StationRequest::bitStream(stream)),
         {0x12, 0x03, 0x02, 18, 0x12, 0x34, 0x56, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, c.bytes) << c.name;
        StationRequest::Decoded decoded;
        ASSERT_TRUE(StationRequest::decode(c.bytes.data(), c.bytes.size(), decoded)) << c.name;
        EXPECT_EQ(c.bytes[1], decoded.command) << c.name;
    }
    StationRequest::Decoded decoded;
    Bytes on = bytesOf(StationRequest::trackPower(true));
    ASSERT_TRUE(StationRequest::decode(on.data(), on.size(), decoded));
    EXPECT_TRUE(decoded.on);
    Bytes packet = bytesOf(StationRequest::bitStream(stream));
    ASSERT_TRUE(StationRequest::decode(packet.data(), packet.size(), decoded));
    EXPECT_EQ(Bytes(packet.begin() + 2, packet.end()),
              Bytes(reinterpret_cast<unsigned char*>(&decoded.stream),
                    reinterpret_cast<unsigned char*>(&decoded.stream) + sizeof(BITSTREAM)));
}

TEST(StationRequestTest, BytesOfNoRequestAreRefused) {
    const Bytes refused[] = {
        {},
        {0x04},
        {0x05, 0x02, 0x01, 0x00},              // length byte and length differ
        {0x04, 0x03, 0x01, 0x00},              // a bit stream of four bytes
        {0x04, 0x07, 0x01, 0x00},              // no such command
        {0x05, 0x02, 0x01, 0x00, 0x00},        // a power request of five bytes
    };
    for (const Bytes& bytes : refused) {
        StationRequest::Decoded decoded;
        EXPECT_FALSE(StationRequest::decode(bytes.data(), bytes.size(), decoded)) << bytes.size();
    }
}

std::string describe(const StationEvent::Read& read) {
    static const char* const outcomes[] = {"", " unknown byte at ", " cut off at "};
    std::string text;
    for (const StationEvent& event : read.events) {
        if (!text.empty()) text += ", ";
        switch (event.kind) {
        case StationEvent::SHORT_CIRCUIT_ON:
            text += "short circuit";
            break;
        case StationEvent::SHORT_CIRCUIT_OFF:
            text += "short circuit ended";
            break;
        case StationEvent::BUFFER_EMPTY:
            text += "buffer empty " + std::to_string(event.value);
            break;
        case StationEvent::STATION_ERROR:
            text += "error " + std::to_string(event.value);
            break;
        }
    }
    if (read.outcome != StationEvent::EVENT) text += outcomes[read.outcome] + std::to_string(read.stoppedAt);
    return text;
}

TEST(StationEventTest, AReadBecomesItsEventsInOrder) {
    struct Case {
        Bytes bytes;
        std::string events;
    } cases[] = {
        {{}, ""},
        {{0x23, 0x02, 0x21}, "buffer empty 2, short circuit"},
        {{0x22}, "short circuit ended"},
        {{0x23, 0x00, 0x23, 0xFF}, "buffer empty 0, buffer empty 255"},
        {{0x24, 0x05}, "error 5"},
        {{0x24, 0x85}, "error 4294967173"},
        {{0x24, 0x80, 0x24, 0xFF, 0x24, 0x7F}, "error 4294967168, error 4294967295, error 127"},
        // The value byte may be any byte, an event byte included.
        {{0x23, 0x21, 0x22}, "buffer empty 33, short circuit ended"},
        // A byte that is no event ends the read: where the next event starts is unknown.
        {{0x21, 0x41, 0x21}, "short circuit unknown byte at 1"},
        {{0x00}, " unknown byte at 0"},
        // The value of the last event would be in the next read: events never continue there.
        {{0x21, 0x23}, "short circuit cut off at 1"},
        {{0x24}, " cut off at 0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.events, describe(StationEvent::decodeRead(c.bytes.data(), c.bytes.size())))
            << testing::PrintToString(c.bytes);
    }
}

TEST(StationEventTest, OneEventTakesOneOrTwoBytes) {
    const Bytes read = {0x21, 0x23, 0x03, 0x24};
    struct Case {
        size_t position;
        StationEvent::Outcome outcome;
        unsigned int length;
    } cases[] = {
        {0, StationEvent::EVENT, 1},
        {1, StationEvent::EVENT, 2},
        {2, StationEvent::UNKNOWN_BYTE, 0},
        {3, StationEvent::CUT_OFF, 0},
    };
    for (const Case& c : cases) {
        StationEvent event;
        EXPECT_EQ(c.outcome, StationEvent::decode(read.data(), read.size(), c.position, event)) << c.position;
        if (c.outcome == StationEvent::EVENT) {
            EXPECT_EQ(c.length, event.length) << c.position;
        }
    }
}

} // namespace
