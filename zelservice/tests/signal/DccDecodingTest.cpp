/*
 * Checks the DCC encoder against the simulator's decoder in three tests. Random locomotive states
 * for protocols D0 to D4 must decode back to the same address, direction, speed and functions. One
 * flipped bit in any byte of a packet must make the decoder reject it on the error detection byte.
 * Fixed packets must match bit strings written by hand and must describe the same as those
 * strings. The fixture builds a DccFormat on the rig's manager and DCC configuration, and the
 * tests call its builders directly rather than going through the manager's queue.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "simulators/velmora/DccDecoder.h"
#include "tests/support/TrackFormatTestSupport.h"
#include "vorn/core/Pointer.h"
#include "vorn/text/BitArray.h"
#include "zelservice/catalogues/DecoderProtocol.h"
#include "zelservice/signal/DccFormat.h"
#include "zelservice/signal/Gad.h"

namespace {

using namespace formattest;
using velmora::DccPacket;

// The encoder and the simulator's decoder, each written from the packet layouts, against each other and
// against packets written by hand from the DCC standard.
class DccDecodingTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so rig must stay above format: the format is built
    // from rig's manager and configuration.
    DccDecodingTest()
        : format(*rig.manager, vorn::StaticPointer<ConfigDccFormat>(&rig.config->getConfigDccFormat())) {}

    FormatRig rig;
    DccFormat format;
};

TEST_F(DccDecodingTest, RandomStatesComeBackFieldByField) {
    // A fixed seed makes the 1000 states (five protocols times 200 rounds) the same on every run,
    // so a failure can be reproduced.
    std::mt19937 random(20190);
    for (const char* protocol : {"D0", "D1", "D2", "D3", "D4"}) {
        LocoProtocol limits(protocol);
        // Version 0 means 14 steps, 2 and 4 mean 126 steps, and the rest (1 and 3) mean 28.
        // Versions 3 and 4 use the two-byte address.
        const bool longForm = limits.getVersion() >= 3;
        const bool steps14 = limits.getVersion() == 0;
        const bool steps126 = limits.getVersion() == 2 || limits.getVersion() == 4;
        for (int round = 0; round < 200; ++round) {
            // Address 0 is never drawn. The speed runs from 0 up to and including the protocol's
            // top step.
            const uint32_t address =
                std::uniform_int_distribution<uint32_t>(1, limits.getMaxAddress())(random);
            const uint32_t speed =
                std::uniform_int_distribution<uint32_t>(0, limits.getMaxSpeedStep())(random);
            const LocoDirection direction = random() % 2 ? DIRECTION_FORWARDS : DIRECTION_REARWARDS;
            // All 29 functions are set, so every function group has something to carry and all
            // five groups are sent.
            vorn::Pointer<bool> functions = functionStates(29);
            for (uint16_t f = 0; f < 29; ++f)
                *functions[f] = random() % 2 != 0;
            Gld state(vorn::DynamicPointer<LocoProtocol>(new LocoProtocol(protocol)), address, direction,
                      speed, functions);
            // Roughly one state in eight is an emergency stop, which replaces the drawn speed in
            // the speed packet.
            state.setEmergencyStop(random() % 8 == 0);
            SCOPED_TRACE(std::string(protocol) + " address " + std::to_string(address) + " speed " +
                         std::to_string(speed) + (state.isEmergencyStop() ? " emergency stop" : ""));

            unsigned char count = 0;
            // With a null previous state, nothing counts as unchanged, so the speed packet and all
            // five groups come out: six elements.
            vorn::Pointer<FifoElement> array = format.createFiFoElements(state, vorn::Pointer<Gld>(), count);
            std::vector<FifoElement> packets = elements(array, count);
            ASSERT_EQ(packets.size(), 6u);
            // A function still at -1 after the loop was carried by no packet, and the comparison
            // at the end reports it.
            std::vector<int> read(29, -1); // -1: no packet carried the function
            for (const FifoElement& element : packets) {
                DccPacket packet = velmora::decodeDcc(trackStream(element));
                ASSERT_NE(packet.kind, DccPacket::INVALID) << packet.error;
                EXPECT_EQ(packet.address, address);
                EXPECT_EQ(packet.longAddress, longForm);
                if (packet.kind == DccPacket::FUNCTIONS) {
                    for (size_t k = 0; k < packet.functions.size(); ++k)
                        read[packet.firstFunction + k] = packet.functions[k] ? 1 : 0;
                    continue;
                }
                // Any packet that is not a function group must be the speed packet of this
                // protocol's kind: 126 steps use the 0x3F form, the others the one-byte form.
                ASSERT_EQ(packet.kind, steps126 ? DccPacket::SPEED_128 : DccPacket::SPEED);
                EXPECT_EQ(packet.forwards, direction == DIRECTION_FORWARDS);
                // The decoder fills more than one speed reading for a byte (a 14-step packet also
                // describes as speed28), so the reading that matches the protocol's step count is
                // chosen.
                velmora::DccSpeed reading = steps126  ? packet.speed128
                                            : steps14 ? packet.speed14
                                                      : packet.speed28;
                EXPECT_EQ(reading.emergencyStop, state.isEmergencyStop());
                // An emergency stop decodes as step 0, whatever speed was drawn for the state.
                EXPECT_EQ(reading.step, state.isEmergencyStop() ? 0 : speed);
                if (steps14) {
                    // In 14-step mode bit 4 of the speed byte is FL, so F0 also travels in the
                    // speed packet, besides the F0-F4 group.
                    EXPECT_EQ(packet.light, state.getFunction(0));
                }
            }
            for (uint16_t f = 0; f < 29; ++f)
                EXPECT_EQ(read[f], state.getFunction(f) ? 1 : 0) << "F" << f;
        }
    }
}

TEST_F(DccDecodingTest, OneFlippedDataOrCheckBitMakesThePacketInvalid) {
    std::mt19937 random(4711);
    // Module 300, port 5, action 1: the same accessory that the standard test writes out by hand.
    Gad command(vorn::DynamicPointer<DecoderProtocol>(new DecoderProtocol("D")), 300, 5, 1);
    // D4 gives the long address form and 126 steps. With 29 functions, all six locomotive packets
    // are built.
    Gld state = locomotive("D4", 9000, 77, DIRECTION_REARWARDS, 29, {3, 17, 28});
    unsigned char count = 0;
    vorn::Pointer<FifoElement> array = format.createFiFoElements(state, vorn::Pointer<Gld>(), count);
    std::vector<FifoElement> packets = elements(array, count);
    ASSERT_EQ(packets.size(), 6u);
    // The accessory packet is added as a seventh, so its two-byte layout gets flipped bits as
    // well.
    packets.push_back(format.createFiFoElement(command));
    for (const FifoElement& element : packets) {
        // Each packet is 14 preamble ones, then 9 bits per byte, then the end bit and the trailing
        // 0. A three-byte packet is 14 + 27 + 2 = 43 bits, and (43 - 25) / 9 + 1 = 3. A five-byte
        // packet of 61 bits gives 4 + 1 = 5.
        const uint32_t bytes = (element.bitStream.bitCount - 25) / 9 + 1; // with the check byte
        for (int round = 0; round < 20; ++round) {
            // Byte i sits at 15 + 9i to 22 + 9i.
            const uint32_t i = random() % bytes;
            // The offset is taken modulo 8, so the flipped bit always lies inside a byte. The
            // separator 0 before it and the end bit are never touched.
            const uint32_t bit = 15 + 9 * i + random() % 8;
            FifoElement flipped = element;
            // The stream puts the first sent bit in the high bit of byte 0. Bit 15 is therefore
            // byte 1, mask 0x80 >> 7 = 0x01.
            flipped.bitStream.bits[bit / 8] =
                static_cast<uint8_t>(flipped.bitStream.bits[bit / 8] ^ (0x80 >> bit % 8));
            SCOPED_TRACE(request(flipped));
            DccPacket packet = velmora::decodeDcc(trackStream(flipped));
            EXPECT_EQ(packet.kind, DccPacket::INVALID);
            // Finding the text at position 0 checks that the error starts with it. This means the
            // packet was framed correctly and failed only on the XOR.
            EXPECT_EQ(packet.error.rfind("error detection byte", 0), 0u) << packet.error;
            EXPECT_NE(velmora::describeDcc(trackStream(flipped)).find(" invalid: "), std::string::npos);
        }
    }
}

// Packets written from the standard's layouts, field by field: 14 preamble ones, the packet start bit,
// each byte after a 0, the XOR of the bytes, the end bit 1. The station adds one 0 after the end bit,
// which the standard does not ask for and a decoder ignores.
TEST_F(DccDecodingTest, PacketsWrittenFromTheStandard) {
    // In the 28-step cases C is the low step bit: step 2 becomes SSSS 0010 with C set, giving
    // 01110010.
    Gld step2 = locomotive("D1", 55, 2);
    Gld stop = locomotive("D1", 55, 9, DIRECTION_REARWARDS);
    // Set after construction, so the speed byte carries the stop code 0001 instead of step 9.
    stop.setEmergencyStop(true);
    Gld light14 = locomotive("D0", 3, 5, DIRECTION_FORWARDS, 5, {0});
    Gld stopped14 = locomotive("D0", 3, 0, DIRECTION_FORWARDS, 5, {0});
    Gld steps128 = locomotive("D2", 3, 63);
    // Functions 0, 2, 5, 8, 10, 13, 20 and 22 give each of the five groups at least one set bit.
    Gld groups = locomotive("D1", 3, 0, DIRECTION_FORWARDS, 29, {0, 2, 5, 8, 10, 13, 20, 22});
    Gld highest = locomotive("D3", 10239, 1);
    Gld lowest = locomotive("D4", 1, 126, DIRECTION_REARWARDS);
    // 10240 is one past the standard's top long address. D3 still encodes it, as the "beyond
    // 10239" case below shows.
    Gld beyond = locomotive("D3", 10240, 0);
    Gad accessory(vorn::DynamicPointer<DecoderProtocol>(new DecoderProtocol("D")), 300, 5, 1);
    struct Case {
        const char* what;
        vorn::BitArray encoded;
        const char* standard;
        const char* reading;
    };
    const Case cases[] = {
        // 01DCSSSS, 28 steps: C is the least significant speed bit, step 2 is 0010 with C set.
        {"28 steps, step 2", DccFormat::createBitArrayGldSpeedDirection(step2),
         "11111111111111 0 00110111 0 01110010 0 01000101 1 0", "loco a=55 forwards speed28=2"},
        // Emergency stop is 0 0001, rearwards clears D.
        {"28 steps, emergency stop", DccFormat::createBitArrayGldSpeedDirection(stop),
         "11111111111111 0 00110111 0 01000001 0 01110110 1 0", "loco a=55 rearwards speed28=estop"},
        // 14 steps: bit 4 is FL, step 5 is 0110.
        {"14 steps with FL", DccFormat::createBitArrayGldSpeedDirection(light14),
         "11111111111111 0 00000011 0 01110110 0 01110101 1 0",
         "loco a=3 forwards speed28=10 speed14=5 light=on"},
        {"14 steps, stopped with FL", DccFormat::createBitArrayGldSpeedDirection(stopped14),
         "11111111111111 0 00000011 0 01110000 0 01110011 1 0",
         "loco a=3 forwards speed28=0 speed14=0 light=on"},
        // 128 speed steps: 0x3F, then D and 7 bits with 2 for step 1.
        {"128 steps", DccFormat::createBitArrayGldSpeedDirection(steps128),
         "11111111111111 0 00000011 0 00111111 0 11000000 0 11111100 1 0", "loco a=3 forwards speed128=63"},
        // FG1 100 FL F4 F3 F2 F1; FG2 1011 F8-F5 and 1010 F12-F9; 0xDE F20-F13; 0xDF F28-F21.
        {"F0 to F4", DccFormat::createBitArrayGldFunctionGroup(groups, 1),
         "11111111111111 0 00000011 0 10010010 0 10010001 1 0", "loco a=3 f0=1 f1=0 f2=1 f3=0 f4=0"},
        {"F5 to F8", DccFormat::createBitArrayGldFunctionGroup(groups, 2),
         "11111111111111 0 00000011 0 10111001 0 10111010 1 0", "loco a=3 f5=1 f6=0 f7=0 f8=1"},
        {"F9 to F12", DccFormat::createBitArrayGldFunctionGroup(groups, 3),
         "11111111111111 0 00000011 0 10100010 0 10100001 1 0", "loco a=3 f9=0 f10=1 f11=0 f12=0"},
        {"F13 to F20", DccFormat::createBitArrayGldFunctionGroupEx(groups, 4),
         "11111111111111 0 00000011 0 11011110 0 10000001 0 01011100 1 0",
         "loco a=3 f13=1 f14=0 f15=0 f16=0 f17=0 f18=0 f19=0 f20=1"},
        {"F21 to F28", DccFormat::createBitArrayGldFunctionGroupEx(groups, 5),
         "11111111111111 0 00000011 0 11011111 0 00000010 0 11011110 1 0",
         "loco a=3 f21=0 f22=1 f23=0 f24=0 f25=0 f26=0 f27=0 f28=0"},
        // Long address 11AAAAAA AAAAAAAA, 1 to 10239.
        {"long address 10239", DccFormat::createBitArrayGldSpeedDirection(highest),
         "11111111111111 0 11100111 0 11111111 0 01100010 0 01111010 1 0",
         "loco a=10239 long forwards speed28=1"},
        {"long address 1", DccFormat::createBitArrayGldSpeedDirection(lowest),
         "11111111111111 0 11000000 0 00000001 0 00111111 0 01111111 0 10000001 1 0",
         "loco a=1 long rearwards speed128=126"},
        // Basic accessory 10AAAAAA 1AAACDDD, the high address bits complemented: 300 is 100 101100.
        {"basic accessory", format.createBitArray(accessory),
         "11111111111111 0 10101100 0 10111101 0 00010001 1 0", "acc module=300 port=5 on"},
        // Operations-mode write 1110 11VV VVVVVVVV DDDDDDDD with CV - 1: CV 300 is 01 00101011.
        {"CV write", DccFormat::createBitArrayCvWrite(3, 300, 0x55),
         "11111111111111 0 00000011 0 11101101 0 00101011 0 01010101 0 10010000 1 0",
         "loco a=3 cv-write cv=300 value=85"},
        // Kept: a CV write to 127 takes the long form, though the standard's short form reaches 127.
        {"CV write to 127", DccFormat::createBitArrayCvWrite(127, 1, 3),
         "11111111111111 0 11000000 0 01111111 0 11101100 0 00000000 0 00000011 0 01010000 1 0",
         "loco a=127 long cv-write cv=1 value=3"},
        // Kept: D3 and D4 reach 16127, beyond the standard's long range; 10240 starts with 11101000.
        {"beyond 10239", DccFormat::createBitArrayGldSpeedDirection(beyond),
         "11111111111111 0 11101000 0 00000000 0 01100000 0 10001000 1 0",
         "loco a=10240 long (reserved range) forwards speed28=0"},
    };
    // Example, "28 steps, step 2": address 55 is 00110111, and the instruction is 01 D=1 C=1 0010.
    // Their XOR, 01000101, is the check byte, followed by the end bit 1 and the station's 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string standard;
        // Spaces only separate fields in the hand-written text and are dropped before comparing.
        for (const char* p = c.standard; *p != '\0'; ++p)
            if (*p != ' ') standard += *p;
        // trackOrder gives the encoded bits as text in sending order, so the comparison is one
        // string against the other.
        EXPECT_EQ(trackOrder(c.encoded), standard);

        // Both read alike, and as the standard says.
        vorn::BitArray written(std::string(standard.rbegin(), standard.rend()));
        FifoElement mine;
        FifoElement theirs;
        DigitalFormat::bitarrayToBitStream(c.encoded, mine.bitStream);
        DigitalFormat::bitarrayToBitStream(written, theirs.bitStream);
        // Without the DCC flag the stream would not be read as a DCC packet, so both streams get
        // it.
        mine.bitStream.flags = static_cast<uint8_t>(mine.bitStream.flags | BITSTREAM_DCC);
        theirs.bitStream.flags = static_cast<uint8_t>(theirs.bitStream.flags | BITSTREAM_DCC);
        const std::string reading = velmora::describeDcc(trackStream(theirs));
        // The encoder's packet must describe exactly like the hand-written one, not just decode to
        // the same fields.
        EXPECT_EQ(velmora::describeDcc(trackStream(mine)), reading);
        // The expected text must follow a "] ", so it is matched right after the bracketed part of
        // the description.
        EXPECT_NE(reading.find("] " + std::string(c.reading)), std::string::npos) << reading;
    }
}

} // namespace
