/*
 * Tests DigitalFormat's shared parts. One is the packing of a BitArray into a BITSTREAM: the first
 * sent bit goes in the high bit of byte 0, only the covered bits are written, and the 0x80 flag
 * marks an odd count of 0 bits. Others are the factory returning null for an unknown protocol
 * type, and the base builders' defaults for address, type, repeat count and replaceable. The last
 * are startProgramMode and endProgramMode, run through a SignalManager on a recording bus with
 * recording formats, which set power and the refresh cycle.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/SignalTestSupport.h"
#include "vorn/core/Exception.h"
#include "vorn/text/BitArray.h"
#include "zelservice/signal/BitStream.h"
#include "zelservice/signal/DigitalFormat.h"
#include "zelservice/signal/SignalManager.h"

namespace {

using namespace signaltest;

// Copies the whole struct, header included, so a test can check bytes the packing leaves
// untouched.
Bytes bytes(const BITSTREAM& stream) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&stream);
    return Bytes(p, p + sizeof(BITSTREAM));
}

// Index 0 first: the bits in the order the station sends them.
vorn::BitArray sendingOrder(const std::string& bits) {
    return vorn::BitArray(std::string(bits.rbegin(), bits.rend()));
}

TEST(DigitalFormatTest, PacksTheArrayFirstBitFirst) {
    struct Case {
        const char* what;
        vorn::BitArray bits;
        uint8_t bitCount;
        Bytes bytes; // from byte 2 on
        uint8_t flags;
    };
    const std::string eighteen = "101111111111111111";
    const Case cases[] = {
        {"text 0111", vorn::BitArray(std::string("0111")), 4, {0xE0}, 0x80},
        {"text 0011", vorn::BitArray(std::string("0011")), 4, {0xC0}, 0x00},
        {"empty", vorn::BitArray(), 0, {}, 0x00},
        {"1, 0, 1 and fifteen 1s", sendingOrder(eighteen), 18, {0xBF, 0xFF, 0xC0}, 0x80},
        {"one more 0", sendingOrder("100111111111111111"), 18, {0x9F, 0xFF, 0xC0}, 0x00},
        {"112 bits", vorn::BitArray(112u), 112, Bytes(14, 0x00), 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BITSTREAM stream = {};
        DigitalFormat::bitarrayToBitStream(c.bits, stream);
        EXPECT_EQ(stream.bitCount, c.bitCount);
        EXPECT_EQ(stream.flags, c.flags);
        Bytes expected = c.bytes;
        // The stream starts zeroed, so the bytes past the array must stay 0 and the expected bytes
        // are padded to 14.
        expected.resize(14, 0x00);
        EXPECT_EQ(hex(Bytes(stream.bits, stream.bits + 14)), hex(expected));
    }
}

TEST(DigitalFormatTest, WritesOnlyTheBitsTheArrayCovers) {
    BITSTREAM stream;
    std::memset(&stream, 0xFF, sizeof(stream));
    DigitalFormat::bitarrayToBitStream(vorn::BitArray(), stream);
    // The header is reset to zero flags and count, but every bit byte keeps its 0xFF fill.
    EXPECT_EQ(hex(bytes(stream)), "00 00 FF FF FF FF FF FF FF FF FF FF FF FF FF FF");

    std::memset(&stream, 0xFF, sizeof(stream));
    DigitalFormat::bitarrayToBitStream(vorn::BitArray(std::string("0011")), stream);
    // Only the high nibble of the first bit byte is written (0xCF), and the count 4 appears in the
    // header.
    EXPECT_EQ(hex(bytes(stream)), "00 04 CF FF FF FF FF FF FF FF FF FF FF FF FF FF");
}

TEST(DigitalFormatTest, RefusesMoreBitsThanAPacketHolds) {
    BITSTREAM stream = {};
    stream.bitCount = 7;
    EXPECT_THROW(DigitalFormat::bitarrayToBitStream(vorn::BitArray(113u), stream),
                 vorn::IndexOutOfBoundsException);
    // The count keeps its old value of 7, so a refused array leaves the stream as it was.
    EXPECT_EQ(stream.bitCount, 7);
}

TEST(DigitalFormatTest, FactoryHasNoFormatForAnUnknownType) {
    std::shared_ptr<FormatRecord> record = std::make_shared<FormatRecord>();
    vorn::Pointer<RecordingBus> bus = vorn::DynamicPointer<RecordingBus>(new RecordingBus());
    vorn::Pointer<ConfigProtocols> config = protocols();
    SignalManager manager(config, bus, recordingFormats(record));
    // Type 3 has no format, so the factory returns a null pointer rather than throwing.
    EXPECT_TRUE(DigitalFormat::createDigitalFormat(manager, config, static_cast<ProtocolType>(3)).isNull());
}

// A manager on a recording bus with recording formats, for the base's defaults.
class FormatDefaultsTest : public ::testing::Test {
protected:
    FormatDefaultsTest()
        : record(std::make_shared<FormatRecord>()),
          bus(vorn::DynamicPointer<RecordingBus>(new RecordingBus())),
          manager(protocols(), bus, recordingFormats(record)), format(manager, record) {
        // Discards the requests the manager sent while it was being built, so each test sees only
        // its own.
        bus->take();
    }

    std::shared_ptr<FormatRecord> record;
    vorn::Pointer<RecordingBus> bus;
    SignalManager manager;
    RecordingFormat format;
};

TEST_F(FormatDefaultsTest, BuildersFillAddressTypeAndRepeatCount) {
    Gld locomotive = state(12, 3, "D2");
    // The locomotive's protocol "D2" makes the element DCC, with address 12, no repeat, function
    // index 0, and replaceable in the queue.
    FifoElement l = format.createFiFoElement(locomotive, encode(loco(12, 3)));
    EXPECT_EQ(l.address, 12u);
    EXPECT_EQ(l.protocolType, DCC);
    EXPECT_EQ(l.repeatCount, 0);
    EXPECT_EQ(l.functionIndex, 0);
    EXPECT_TRUE(l.replaceable);
    EXPECT_EQ(l.bitStream.bitCount, 48);

    Gad switching = command(7, "M");
    // An accessory on protocol "M" is a Motorola element that goes out once more and is never
    // replaced.
    FifoElement a = format.createFiFoElement(switching, encode(accessory(7)));
    EXPECT_EQ(a.address, 7u);
    EXPECT_EQ(a.protocolType, MOTOROLA);
    EXPECT_EQ(a.repeatCount, 1);
    EXPECT_FALSE(a.replaceable);
}

TEST_F(FormatDefaultsTest, StartProgramModeSwitchesPowerOffAndClearsTheCycle) {
    for (bool powered : {false, true}) {
        SCOPED_TRACE(powered ? "power on" : "power off");
        manager.setPower(powered);
        Gld locomotive = state(7, 3);
        manager.setGl(locomotive);
        bus->take();

        // The qualified call runs DigitalFormat's own startProgramMode, not the recording
        // format's, to test the base default.
        format.DigitalFormat::startProgramMode(7, static_cast<SignalManager::ProgramModeEnum>(1));
        std::vector<Bytes> requests = bus->take();
        if (powered) {
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(hex(requests[0]), hex(POWER_OFF));
        } else {
            EXPECT_TRUE(requests.empty());
        }
        EXPECT_FALSE(manager.isPower());
        // Locomotive 7 is gone from the refresh: the cycle holds the idle state again. A packet queued
        // while power was on still goes out first.
        manager.notifyBufferEmpty(2);
        std::vector<Packet> expected = {refresh(0, 0), refresh(0, 0)};
        // With power on, the locomotive's packet was already queued before the switch, so it goes
        // out ahead of the idle refresh.
        if (powered) expected[0] = loco(7, 3);
        EXPECT_EQ(bus->takePackets(), expected);
    }
}

TEST_F(FormatDefaultsTest, EndProgramModeSwitchesPowerOffOnlyWhenItIsOn) {
    // With power already off, ending programming mode sends no request.
    format.DigitalFormat::endProgramMode();
    EXPECT_TRUE(bus->take().empty());

    manager.setPower(true);
    bus->take();
    format.DigitalFormat::endProgramMode();
    std::vector<Bytes> requests = bus->take();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(hex(requests[0]), hex(POWER_OFF));
    EXPECT_FALSE(manager.isPower());
}

} // namespace
