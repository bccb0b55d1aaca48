/*
 * Pins down the DCC format's output byte by byte: speed bytes for 14, 28 and 126 steps, short and
 * long addresses, function group instructions, accessory and CV-write packets, and the elements
 * and requests built from them. Most tests read each packet back through the simulator's decoder
 * as "bytes | check" text. The later tests drive the rig's manager: they set power, queue states
 * and commands, and call notifyBufferEmpty. They then compare what reached the bus, which shows
 * how the format's repeat counts, refresh rotation, programming mode and FIFO waits fit together.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "simulators/velmora/DccDecoder.h"
#include "tests/support/TrackFormatTestSupport.h"
#include "vorn/core/Pointer.h"
#include "vorn/text/BitArray.h"
#include "zelservice/catalogues/DecoderProtocol.h"
#include "zelservice/catalogues/ZelException.h"
#include "zelservice/signal/DccFormat.h"
#include "zelservice/signal/Gad.h"

namespace {

using namespace formattest;

// Every accessory in these tests uses decoder protocol "D". Module, port and action go straight to
// the Gad.
Gad accessoryCommand(uint32_t module, unsigned char port, unsigned char action) {
    return Gad(vorn::DynamicPointer<DecoderProtocol>(new DecoderProtocol("D")), module, port, action);
}

// Formats bytes as upper-case hex pairs separated by spaces, the form the expected strings use.
std::string byteText(const std::vector<uint8_t>& bytes) {
    return signaltest::hex(Bytes(bytes.begin(), bytes.end()));
}

// The packet's bytes as a decoder reads them from the bits, then the error detection byte.
std::string packetBytes(const vorn::BitArray& bits) {
    FifoElement element;
    DigitalFormat::bitarrayToBitStream(bits, element.bitStream);
    // The DCC flag makes the decoder read the stream as a DCC packet. Without it the array alone
    // would not decode.
    element.bitStream.flags = static_cast<uint8_t>(element.bitStream.flags | BITSTREAM_DCC);
    velmora::DccPacket packet = velmora::decodeDcc(trackStream(element));
    // On an invalid packet the decoder's error text is returned, so a mismatch shows why decoding
    // failed instead of empty bytes.
    if (packet.kind == velmora::DccPacket::INVALID) return "invalid: " + packet.error;
    return byteText(packet.bytes) + " | " + byteText({packet.check});
}

class DccFormatTest : public ::testing::Test {
protected:
    // The settings text goes to FormatRig before format reads the DCC configuration, so a subclass
    // can change that configuration by passing XML, as DccReverseSwitchTest does.
    explicit DccFormatTest(const std::string& settings = "")
        : rig(settings),
          format(*rig.manager, vorn::StaticPointer<ConfigDccFormat>(&rig.config->getConfigDccFormat())) {}

    // The functions of each packet of an array as the decoder reads them ("speed" for a speed packet).
    std::vector<std::string> groups(vorn::Pointer<FifoElement> array, unsigned char count) {
        std::vector<std::string> names;
        for (const FifoElement& element : elements(array, count)) {
            velmora::DccPacket packet = velmora::decodeDcc(trackStream(element));
            if (packet.kind == velmora::DccPacket::FUNCTIONS) {
                // The last function is firstFunction plus the number of states minus one: a group
                // starting at 5 with four states names "F5-F8".
                names.push_back("F" + std::to_string(packet.firstFunction) + "-F" +
                                std::to_string(packet.firstFunction + packet.functions.size() - 1));
            } else {
                bool speed =
                    packet.kind == velmora::DccPacket::SPEED || packet.kind == velmora::DccPacket::SPEED_128;
                // "?" marks any other kind, so a packet decoded as something unexpected still
                // takes its place in the list.
                names.push_back(speed ? "speed" : "?");
            }
        }
        return names;
    }

    FormatRig rig;
    DccFormat format;
};

// Each case gives the decoded bytes, the check byte (the XOR of the bytes, as in 03 ^ 76 = 75) and
// the bit length. The length is 14 + 9 per byte + 2, so three bytes give 43, five give 61 and six
// give 70.
TEST_F(DccFormatTest, PacketsBitForBit) {
    Gld d1 = locomotive("D1", 3, 10);
    Gld d4 = locomotive("D4", 1000, 100);
    Gld light = locomotive("D1", 3, 0, DIRECTION_FORWARDS, 5, {0});
    Gad switching = accessoryCommand(1, 0, 1);
    struct Case {
        const char* what;
        vorn::BitArray bits;
        const char* bytes;
        uint32_t length;
        const char* text; // empty: not checked bit for bit
    };
    const Case cases[] = {
        {"D1 speed", DccFormat::createBitArrayGldSpeedDirection(d1), "03 76 | 75", 43,
         "1111111111111100000001100111011000111010110"},
        {"D4 speed", DccFormat::createBitArrayGldSpeedDirection(d4), "C3 E8 3F E5 | F1", 61, ""},
        {"D1 F0 to F4", DccFormat::createBitArrayGldFunctionGroup(light, 1), "03 90 | 93", 43, ""},
        {"accessory", format.createBitArray(switching), "81 F8 | 79", 43,
         "1111111111111101000000101111100000111100110"},
        {"CV 1 at 3", DccFormat::createBitArrayCvWrite(3, 1, 5), "03 EC 00 05 | EA", 61, ""},
        {"CV 29 at 127", DccFormat::createBitArrayCvWrite(127, 29, 6), "C0 7F EC 1C 06 | 49", 70, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(packetBytes(c.bits), c.bytes);
        EXPECT_EQ(c.bits.length(), c.length);
        // Only the cases with text are compared bit for bit. The others rely on the bytes and the
        // length.
        if (*c.text != '\0') {
            EXPECT_EQ(trackOrder(c.bits), c.text);
        }
    }
}

TEST_F(DccFormatTest, ElementsAsTheStationReceivesThem) {
    Gld d1 = locomotive("D1", 3, 10);
    Gld d4 = locomotive("D4", 1000, 100);
    Gld light = locomotive("D1", 3, 0, DIRECTION_FORWARDS, 5, {0});
    Gad switching = accessoryCommand(1, 0, 1);

    // A locomotive element carries the state's address and the DCC type, with repeat count 0.
    FifoElement speed = format.createFiFoElement(d1, DccFormat::createBitArrayGldSpeedDirection(d1));
    EXPECT_EQ(request(speed), "12 03 04 2B FF FC 06 76 3A C0");
    EXPECT_EQ(speed.address, 3u);
    EXPECT_EQ(speed.protocolType, DCC);
    EXPECT_EQ(speed.repeatCount, 0);
    EXPECT_EQ(request(format.createFiFoElement(d4, DccFormat::createBitArrayGldSpeedDirection(d4))),
              "12 03 04 3D FF FD 86 E8 1F B9 5E 30");
    EXPECT_EQ(request(format.createFiFoElement(light, DccFormat::createBitArrayGldFunctionGroup(light, 1))),
              "12 03 04 2B FF FC 06 90 49 C0");

    // An accessory element goes out once more (repeat count 1) and cannot be replaced in the
    // queue.
    FifoElement accessory = format.createFiFoElement(switching);
    EXPECT_EQ(request(accessory), "12 03 04 2B FF FD 02 F8 3C C0");
    EXPECT_EQ(accessory.address, 1u);
    EXPECT_EQ(accessory.repeatCount, 1);
    EXPECT_FALSE(accessory.replaceable);
}

TEST_F(DccFormatTest, LocomotivePacketsMarkAnOddZeroCount) {
    // A frame of n bytes has an odd count of 0 bits exactly when n is odd.
    struct Case {
        const char* protocol;
        uint8_t flags;
    };
    // D2 and D3 are the two protocols whose speed packet at address 3 has four bytes: 0x3F plus a
    // speed byte, or two address bytes. Only they get the 0x80 mark. D0 and D1 give three bytes
    // and D4 five, so they keep plain 0x04.
    for (const Case& c :
         {Case{"D0", 0x04}, Case{"D1", 0x04}, Case{"D2", 0x84}, Case{"D3", 0x84}, Case{"D4", 0x04}}) {
        SCOPED_TRACE(c.protocol);
        Gld state = locomotive(c.protocol, 3, 10);
        FifoElement element =
            format.createFiFoElement(state, DccFormat::createBitArrayGldSpeedDirection(state));
        EXPECT_EQ(element.bitStream.flags, c.flags);
    }
}

TEST_F(DccFormatTest, SpeedBytes) {
    // An out-of-range speed used as a marker. Those cases run at step 5 with the emergency stop
    // set, which shows the step is ignored.
    const uint32_t ESTOP = 1000;
    struct Case {
        const char* protocol;
        uint32_t speed; // ESTOP: emergency stop at step 5
        LocoDirection direction;
        bool light;
        unsigned char byte;
    };
    const LocoDirection F = DIRECTION_FORWARDS;
    const LocoDirection R = DIRECTION_REARWARDS;
    const Case cases[] = {
        // 28 steps: the intermediate step in bit 4.
        {"D1", 0, F, false, 0x60},
        {"D1", 1, F, false, 0x62},
        {"D1", 2, F, false, 0x72},
        {"D1", 3, F, false, 0x63},
        {"D1", 27, F, false, 0x6F},
        {"D1", 28, F, false, 0x7F},
        {"D1", ESTOP, F, false, 0x61},
        {"D3", 28, R, true, 0x5F},
        // 14 steps: bit 4 is the headlight, at a stop and an emergency stop too.
        {"D0", 0, F, true, 0x70},
        {"D0", 1, F, true, 0x72},
        {"D0", 14, F, true, 0x7F},
        {"D0", 1, R, true, 0x52},
        {"D0", ESTOP, F, true, 0x71},
        {"D0", 0, F, false, 0x60},
        {"D0", 14, R, false, 0x4F},
        // 126 steps: the byte after 0x3F.
        {"D2", 0, F, false, 0x80},
        {"D2", 1, F, false, 0x82},
        {"D2", 126, F, false, 0xFF},
        {"D2", ESTOP, F, false, 0x81},
        {"D4", 126, R, false, 0x7F},
        {"D4", 1, R, false, 0x02},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.protocol) + " speed " + std::to_string(c.speed));
        const uint32_t step = c.speed == ESTOP ? 5 : c.speed;
        Gld state = c.light ? locomotive(c.protocol, 3, step, c.direction, 5, {0})
                            : locomotive(c.protocol, 3, step, c.direction, 5);
        state.setEmergencyStop(c.speed == ESTOP);
        const bool steps126 = c.protocol == std::string("D2") || c.protocol == std::string("D4");
        EXPECT_EQ(steps126 ? DccFormat::createSpeedAdvancedByte(state) : DccFormat::createSpeedByte(state),
                  c.byte);
        // And the whole packet carries it last.
        std::string bytes = packetBytes(DccFormat::createBitArrayGldSpeedDirection(state));
        char last[4];
        std::snprintf(last, sizeof last, "%02X", c.byte);
        // The two characters before " |" are the last data byte, so the speed byte must close the
        // packet in every protocol.
        EXPECT_EQ(bytes.substr(bytes.find(" |") - 2, 2), last) << bytes;
    }
}

TEST_F(DccFormatTest, AddressFormsOfLocomotivesAndCvWrites) {
    Gld d3 = locomotive("D3", 3, 10, DIRECTION_FORWARDS, 29, {0});
    Gld d1 = locomotive("D1", 127, 10, DIRECTION_FORWARDS, 29);
    Gld d4 = locomotive("D4", 16127, 10, DIRECTION_FORWARDS, 29);
    struct Case {
        const char* what;
        vorn::BitArray bits;
        const char* start;
    };
    const Case cases[] = {
        // Locomotive packets: the protocol chooses, whatever the address.
        {"D3 speed", DccFormat::createBitArrayGldSpeedDirection(d3), "C0 03 "},
        {"D3 F0-F4", DccFormat::createBitArrayGldFunctionGroup(d3, 1), "C0 03 "},
        {"D3 F21-F28", DccFormat::createBitArrayGldFunctionGroupEx(d3, 5), "C0 03 "},
        {"D1 at 127", DccFormat::createBitArrayGldSpeedDirection(d1), "7F "},
        {"D4 at 16127", DccFormat::createBitArrayGldSpeedDirection(d4), "FE FF "},
        // CV writes: the address chooses, the long form from 127 on.
        {"CV write at 3", DccFormat::createBitArrayCvWrite(3, 1, 5), "03 EC "},
        {"CV write at 126", DccFormat::createBitArrayCvWrite(126, 1, 5), "7E EC "},
        {"CV write at 127", DccFormat::createBitArrayCvWrite(127, 1, 5), "C0 7F EC "},
        // CV 1024 puts 1023 into the instruction byte and the one after it.
        {"CV 1024", DccFormat::createBitArrayCvWrite(3, 1024, 255), "03 EF FF FF "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(packetBytes(c.bits).rfind(c.start, 0), 0u) << packetBytes(c.bits);
    }
}

TEST_F(DccFormatTest, FunctionGroupInstructions) {
    // With F0, F2, F5, F8, F10, F13, F20, F21 and F28 set, each group has a bit at a known
    // position to check.
    Gld state = locomotive("D1", 3, 0, DIRECTION_FORWARDS, 29, {0, 2, 5, 8, 10, 13, 20, 21, 28});
    struct Case {
        unsigned char group;
        bool extended;
        const char* bytes;
    };
    const Case cases[] = {
        {1, false, "03 92"},   {2, false, "03 B9"},   {3, false, "03 A2"}, {7, false, "03 80"},
        {4, true, "03 DE 81"}, {5, true, "03 DF 81"}, {1, true, "03 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.group));
        vorn::BitArray bits = c.extended ? DccFormat::createBitArrayGldFunctionGroupEx(state, c.group)
                                         : DccFormat::createBitArrayGldFunctionGroup(state, c.group);
        std::string bytes = packetBytes(bits);
        EXPECT_EQ(bytes.substr(0, bytes.find(" |")), c.bytes);
    }
    // A protocol version without a speed instruction gives an empty packet.
    Gld other = locomotive("M5", 3, 0);
    EXPECT_EQ(DccFormat::createBitArrayGldSpeedDirection(other).length(), 0u);
}

TEST_F(DccFormatTest, AccessoryModulesUpTo510) {
    Gad highest = accessoryCommand(510, 3, 0);
    // 510 is 1 11111110: the low six bits give 10111110 (0xBE). The high three bits 111 are
    // complemented to 000, and with C = 0 (action 0) and DDD = 3 (the port) that gives 0x83.
    EXPECT_EQ(packetBytes(format.createBitArray(highest)), "BE 83 | 3D");
    Gad lowest = accessoryCommand(0, 7, 1);
    // Module 0 leaves the high bits 000, complemented to 111. With action 1 and port 7, every low
    // bit is set: 0xFF.
    EXPECT_EQ(packetBytes(format.createBitArray(lowest)), "80 FF | 7F");
    // 511 would reach every accessory decoder, 512 module 0.
    for (uint32_t module : {511u, 512u, 2048u}) {
        SCOPED_TRACE(module);
        Gad command = accessoryCommand(module, 0, 1);
        try {
            unsigned char count = 0;
            // Building the elements must throw message 25 for each of these modules. Reaching
            // ADD_FAILURE means the module was encoded.
            format.createFiFoElements(command, count);
            ADD_FAILURE() << "encoded";
        } catch (const ZelException& e) {
            EXPECT_EQ(e.getMessageId(), 25u);
        }
        // Power is switched on so setGa takes its sending path, and the refusal there must leave
        // the FIFO empty.
        rig.manager->setPower(true);
        EXPECT_THROW(rig.manager->setGa(command), ZelException);
        rig.manager->setPower(false);
        EXPECT_EQ(rig.manager->getFifoSize(), 0u);
    }
}

class DccReverseSwitchTest : public DccFormatTest {
protected:
    DccReverseSwitchTest() : DccFormatTest("<Dcc><ReverseSwitch>1</ReverseSwitch></Dcc>") {}
};

TEST_F(DccReverseSwitchTest, SwapsTheOutputsOfEachPair) {
    struct Case {
        unsigned char port;
        const char* bytes;
    };
    // With the switch set, the port's low bit is inverted: port 5 goes out as DDD 100 (0xFC), port
    // 4 as 101, and port 0 as 001.
    for (const Case& c : {Case{5, "81 FC | 7D"}, Case{4, "81 FD | 7C"}, Case{0, "81 F9 | 78"}}) {
        SCOPED_TRACE(static_cast<int>(c.port));
        Gad command = accessoryCommand(1, c.port, 1);
        EXPECT_EQ(packetBytes(format.createBitArray(command)), c.bytes);
    }
}

TEST_F(DccFormatTest, ChangedStatesSendTheSpeedAndEveryChangedGroup) {
    unsigned char count = 0;
    Gld full = locomotive("D1", 3, 10, DIRECTION_FORWARDS, 29, {10});
    // A null previous state sends the speed and all five groups.
    vorn::Pointer<FifoElement> array = format.createFiFoElements(full, vorn::Pointer<Gld>(), count);
    EXPECT_EQ(groups(array, count),
              (std::vector<std::string>{"speed", "F0-F4", "F5-F8", "F9-F12", "F13-F20", "F21-F28"}));
    std::vector<FifoElement> list = elements(array, count);
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_TRUE(list[i].replaceable);
        // Each element's packetKind equals its position (0 for speed, 1 to 5 for the groups).
        // Queued packets can then replace only the older packet of the same kind.
        EXPECT_EQ(list[i].packetKind, i) << "each kind replaces only its own";
        EXPECT_EQ(list[i].repeatCount, 0);
    }

    // Only F10 differs: the speed and group 3.
    vorn::Pointer<Gld> previous =
        vorn::DynamicPointer<Gld>(new Gld(locomotive("D1", 3, 10, DIRECTION_FORWARDS, 29)));
    // With the previous state differing only in F10, the speed packet still goes out along with
    // the one changed group.
    array = format.createFiFoElements(full, previous, count);
    EXPECT_EQ(groups(array, count), (std::vector<std::string>{"speed", "F9-F12"}));

    // Nothing differs: the speed alone.
    previous = vorn::DynamicPointer<Gld>(new Gld(full));
    array = format.createFiFoElements(full, previous, count);
    EXPECT_EQ(groups(array, count), (std::vector<std::string>{"speed"}));

    // The groups a state carries: F0-F4 needs one function, each further group more than its first.
    struct Case {
        uint16_t functions;
        std::vector<std::string> sent;
    };
    const Case cases[] = {
        {0, {"speed"}},
        {5, {"speed", "F0-F4"}},
        {6, {"speed", "F0-F4", "F5-F8"}},
        {10, {"speed", "F0-F4", "F5-F8", "F9-F12"}},
        {14, {"speed", "F0-F4", "F5-F8", "F9-F12", "F13-F20"}},
        {22, {"speed", "F0-F4", "F5-F8", "F9-F12", "F13-F20", "F21-F28"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.functions);
        Gld state = locomotive("D2", 3, 10, DIRECTION_FORWARDS, c.functions);
        array = format.createFiFoElements(state, vorn::Pointer<Gld>(), count);
        EXPECT_EQ(groups(array, count), c.sent);
    }
}

TEST_F(DccFormatTest, RefreshRotatesTheFunctionGroups) {
    struct Case {
        uint16_t functions;
        std::vector<std::string> second; // per counter 0, 1, 2, ...
    };
    const Case cases[] = {
        {29, {"F0-F4", "F5-F8", "F9-F12", "F13-F20", "F21-F28", "F0-F4"}},
        {10, {"F0-F4", "F5-F8", "F9-F12", "F0-F4"}},
        {6, {"F0-F4", "F5-F8", "F0-F4"}},
        {5, {"F0-F4", "F0-F4"}},
        {0, {"speed", "speed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.functions);
        Gld state = locomotive("D4", 300, 20, DIRECTION_FORWARDS, c.functions);
        // Each refresh sends the speed and one group chosen by the counter, which wraps around the
        // groups the state has. With three groups, counter 3 gives F0-F4 again. With none, a
        // second speed packet takes the group's place.
        for (uint32_t counter = 0; counter < c.second.size(); ++counter) {
            unsigned char count = 0;
            vorn::Pointer<FifoElement> array = format.handleRefresh(state, count, counter);
            EXPECT_EQ(groups(array, count), (std::vector<std::string>{"speed", c.second[counter]}))
                << "counter " << counter;
        }
    }
}

TEST_F(DccFormatTest, AccessoryGoesOutTwiceWithOnePacketBetween) {
    rig.manager->setPower(true);
    Gad command = accessoryCommand(1, 0, 1);
    rig.manager->setGa(command);
    // This first take clears whatever setGa already sent. The next take sees only what
    // notifyBufferEmpty produces.
    rig.take(BITSTREAM_DCC);
    rig.manager->notifyBufferEmpty(0);
    const std::string accessory = "12 03 04 2B FF FD 02 F8 3C C0";
    // The idle refresh fills the place between.
    EXPECT_EQ(rig.take(BITSTREAM_DCC), (std::vector<std::string>{accessory, "other", accessory, "other"}));
}

TEST_F(DccFormatTest, ProgrammingStartsOnThePoweredTrackWithAnEmptyRefresh) {
    rig.manager->setPower(true);
    Gld driven = locomotive("D1", 3, 10);
    rig.manager->setGl(driven);
    // Draining the FIFO first means that anything taken after setProgramMode comes from entering
    // programming mode.
    rig.manager->notifyBufferEmpty(3);
    ASSERT_EQ(rig.manager->getFifoSize(), 0u);
    rig.take(BITSTREAM_DCC);

    // On a powered track, programming mode switches power off, sends one packet, and switches
    // power on again.
    rig.manager->setProgramMode(programProtocol("D"), 3, static_cast<SignalManager::ProgramModeEnum>(1));
    EXPECT_TRUE(rig.manager->isPower());
    EXPECT_EQ(rig.take(BITSTREAM_DCC), (std::vector<std::string>{"power off", "other", "power on"}));
    // Locomotive 3 has left the refresh.
    rig.manager->notifyBufferEmpty(0);
    // After programming mode starts, the refresh no longer contains locomotive 3: four requests,
    // none of them its speed packet.
    EXPECT_EQ(rig.take(BITSTREAM_DCC), std::vector<std::string>(4, "other"));
}

TEST_F(DccFormatTest, CvWritesGoOutSixTimesToTheProgrammingAddress) {
    rig.manager->setProgramMode(programProtocol("D"), 3, static_cast<SignalManager::ProgramModeEnum>(1));
    rig.take(BITSTREAM_DCC);

    // Writing CV 1 with 5 sets the programming address to 5, so later writes go to 5.
    rig.manager->writeCvRegister(1, 5);
    EXPECT_EQ(rig.manager->getProgramAddress(), 5u);
    // Three calls drain the queue, which holds the write six times, each time followed by a
    // refresh packet.
    for (int i = 0; i < 3; ++i)
        rig.manager->notifyBufferEmpty(0);
    const std::string write = "12 03 04 3D FF FC 06 EC 00 01 5D 50";
    std::vector<std::string> expected;
    for (int i = 0; i < 6; ++i) {
        expected.push_back(write);
        expected.push_back("other");
    }
    EXPECT_EQ(rig.take(BITSTREAM_DCC), expected);

    // The next write reaches the decoder under its new address.
    rig.manager->writeCvRegister(29, 6);
    rig.manager->notifyBufferEmpty(3);
    std::vector<Bytes> sent = rig.bus->take();
    ASSERT_EQ(sent.size(), 1u);
    velmora::DccPacket packet =
        velmora::decodeDcc(velmora::TrackStream::fromBytes(std::string(sent[0].begin() + 2, sent[0].end())));
    ASSERT_EQ(packet.kind, velmora::DccPacket::CV_WRITE) << packet.error;
    EXPECT_EQ(packet.address, 5u);
    EXPECT_EQ(packet.cv, 29u);
    EXPECT_EQ(packet.value, 6u);
    // No wait was needed, since the FIFO was below the limit.
    EXPECT_TRUE(rig.waits.empty());
}

TEST_F(DccFormatTest, CvWriteToAddress127TakesTheLongForm) {
    rig.manager->setProgramMode(programProtocol("D"), 127, static_cast<SignalManager::ProgramModeEnum>(1));
    rig.take(BITSTREAM_DCC);
    rig.manager->writeCvRegister(29, 6);
    rig.manager->notifyBufferEmpty(3);
    // Address 127 uses the long form, as in AddressFormsOfLocomotivesAndCvWrites, and writing CV
    // 29 leaves the programming address at 127.
    EXPECT_EQ(rig.take(BITSTREAM_DCC), (std::vector<std::string>{"12 03 04 46 FF FD 80 7F 76 07 00 C4 98"}));
    EXPECT_EQ(rig.manager->getProgramAddress(), 127u);
}

TEST_F(DccFormatTest, CvWriteWaitsUntilTheFifoHoldsAtMostFour) {
    rig.manager->setProgramMode(programProtocol("D"), 3, static_cast<SignalManager::ProgramModeEnum>(1));
    Gld busy = locomotive("D1", 7, 10, DIRECTION_FORWARDS, 29);
    rig.manager->setGl(busy);
    // A state with 29 functions queues six packets: the speed and five groups.
    ASSERT_EQ(rig.manager->getFifoSize(), 6u);
    rig.take(BITSTREAM_DCC);
    // Each wait lets the station take one packet.
    rig.onWait = [this] { rig.manager->notifyBufferEmpty(3); };

    rig.manager->writeCvRegister(8, 8);
    // Two waits drain the FIFO from 6 to 4, then the write is queued, which leaves 5.
    EXPECT_EQ(rig.waits, (std::vector<uint32_t>{5, 5}));
    EXPECT_EQ(rig.manager->getFifoSize(), 5u);
    // Nothing was sent before the write was queued behind the locomotive's packets.
    EXPECT_EQ(rig.take(BITSTREAM_DCC).size(), 2u);
}

} // namespace
