/*
 * Checks the DCC decoder on bit frames built by the test support helpers: each valid packet must
 * come out as one exact text line, each malformed one as INVALID with a given reason that
 * describeDcc also shows, and a stream request logged by the station must carry the decoder's
 * text. The expected texts give the packet bytes, then the error detection byte after the bar.
 */
#include "simulators/velmora/DccDecoder.h"
#include "simulators/velmora/VelmoraStation.h"
#include "tests/support/VelmoraTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace velmora {
namespace {

// Whole-line comparison: the stream is built from the bits and flag byte, then described.
std::string described(const std::string& bits, uint8_t flags) {
    return describeDcc(trackStream(bits, flags));
}

TEST(DccDecoderTest, ReadsEveryPacketTheStationSends) {
    struct Case {
        std::vector<uint8_t> bytes;
        const char* text;
    };
    const Case cases[] = {
        {{0x03, 0x76}, "DCC [03 76 | 75] loco a=3 forwards speed28=10 speed14=5 light=on"},
        {{0x03, 0x41}, "DCC [03 41 | 42] loco a=3 rearwards speed28=estop speed14=estop light=off"},
        {{0x7F, 0x70}, "DCC [7F 70 | 0F] loco a=127 forwards speed28=0 speed14=0 light=on"},
        {{0xC3, 0xE8, 0x3F, 0xE5}, "DCC [C3 E8 3F E5 | F1] loco a=1000 long forwards speed128=100"},
        {{0x05, 0x3F, 0x01}, "DCC [05 3F 01 | 3B] loco a=5 rearwards speed128=estop"},
        {{0x03, 0x91}, "DCC [03 91 | 92] loco a=3 f0=1 f1=1 f2=0 f3=0 f4=0"},
        {{0x03, 0xB9}, "DCC [03 B9 | BA] loco a=3 f5=1 f6=0 f7=0 f8=1"},
        {{0x03, 0xA2}, "DCC [03 A2 | A1] loco a=3 f9=0 f10=1 f11=0 f12=0"},
        {{0x03, 0xDE, 0x81}, "DCC [03 DE 81 | 5C] loco a=3 f13=1 f14=0 f15=0 f16=0 f17=0 f18=0 f19=0 f20=1"},
        {{0xC0, 0x03, 0xDF, 0x02},
         "DCC [C0 03 DF 02 | 1E] loco a=3 long f21=0 f22=1 f23=0 f24=0 f25=0 f26=0 f27=0 f28=0"},
        {{0x03, 0xEC, 0x00, 0x05}, "DCC [03 EC 00 05 | EA] loco a=3 cv-write cv=1 value=5"},
        {{0xC0, 0x7F, 0xEF, 0xFF, 0x06},
         "DCC [C0 7F EF FF 06 | A9] loco a=127 long cv-write cv=1024 value=6"},
        {{0xFE, 0xFF, 0x60},
         "DCC [FE FF 60 | 61] loco a=16127 long (reserved range) forwards speed28=0 "
         "speed14=0 light=off"},
        {{0x03, 0xE4, 0x00, 0x05}, "DCC [03 E4 00 05 | E2] loco a=3 other instruction"},
        {{0xFF, 0x00}, "DCC [FF 00 | FF] idle"},
    };
    // Each loco frame gets its flags from dccLocoFlags, so these cases test what is read, not the
    // choice of flags.
    for (const Case& c : cases) {
        const std::string bits = dccFrame(c.bytes);
        EXPECT_EQ(c.text, described(bits, dccLocoFlags(bits)));
    }

    // Accessory packets: the high address bits complemented, flags DCC alone whatever the zero count.
    struct Accessory {
        std::vector<uint8_t> bytes;
        const char* text;
    };
    const Accessory accessories[] = {
        {{0x81, 0xF8}, "DCC [81 F8 | 79] acc module=1 port=0 on"},
        {{0xBE, 0x83}, "DCC [BE 83 | 3D] acc module=510 port=3 off"},
        {{0x80, 0xFF}, "DCC [80 FF | 7F] acc module=0 port=7 on"},
        {{0xBF, 0x8F}, "DCC [BF 8F | 30] acc module=511 port=7 on"},
    };
    // Flags 0x04 are used here for every accessory frame, as the comment above requires.
    for (const Accessory& c : accessories)
        EXPECT_EQ(c.text, described(dccFrame(c.bytes), 0x04));
}

TEST(DccDecoderTest, TakesALongerPreambleAndAPacketWithoutTheTrailingZero) {
    const std::string text = "DCC [03 76 | 75] loco a=3 forwards speed28=10 speed14=5 light=on";
    // 20 preamble ones still decode, while the short-preamble case below shows 13 refused.
    EXPECT_EQ(text, described(dccFrame({0x03, 0x76}, 20), 0x04));
    // The tail "1" leaves out the trailing zero: the valid frame has 16 zero bits, this one 15,
    // odd, so flag 0x80 joins 0x04.
    EXPECT_EQ(text, described(dccFrame({0x03, 0x76}, 14, "1"), 0x84));
}

TEST(DccDecoderTest, RefusesWhatNoDecoderWouldTake) {
    const std::string good = dccFrame({0x03, 0x76});
    std::string badCheck = good;
    badCheck[good.size() - 3] = '0'; // last bit of the error detection byte, 75 to 74
    // As its expected error shows, the decoder then takes that 1 as the end bit and reports every
    // later bit as trailing.
    std::string missingSeparator = good;
    missingSeparator[23] = '1'; // the 0 between the two data bytes
    struct Case {
        const char* what;
        std::string bits;
        uint8_t flags;
        const char* error;
    };
    // The last three bits of a frame are the check bit, the end bit and the trailing zero, so
    // cutting two removes the end bit; the unchanged valid frame with 0x84 fails because its 16
    // zero bits are even.
    const Case cases[] = {
        {"short preamble", dccFrame({0x03, 0x76}, 13), 0x04, "preamble of 13 ones"},
        {"all ones", std::string(40, '1'), 0x04, "no packet start bit"},
        {"error detection", badCheck, 0x84, "error detection byte 74 where the bytes give 75"},
        {"cut before the end bit", good.substr(0, good.size() - 2), 0x04, "no packet end bit"},
        {"separator taken for the end bit", missingSeparator, 0x84,
         "after the packet end bit: 0111011000111010110"},
        {"two bits after the end bit", dccFrame({0x03, 0x76}, 14, "100"), 0x84,
         "after the packet end bit: 00"},
        {"a 1 after the end bit", dccFrame({0x03, 0x76}, 14, "11"), 0x84, "after the packet end bit: 1"},
        {"one byte and its check", dccFrame({0x03}), 0x04, "packet of 2 bytes"},
        {"odd-zeros flag missing", dccFrame({0x03, 0x3F, 0x80}), 0x04, "flag 80 missing with 23 zero bits"},
        {"odd-zeros flag set", good, 0x84, "flag 80 set with 16 zero bits"},
        {"short data mark", good, 0x44, "flags 44 are not DCC alone"},
        {"mfx mark", good, 0x0C, "flags 0C are not DCC alone"},
        {"accessory with bit 7 of byte 2 clear", dccFrame({0x81, 0x78}), 0x04,
         "not a basic accessory packet"},
    };
    // Each bad frame must decode as INVALID with the exact reason, and describeDcc must append
    // that reason after " invalid: ".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DccPacket packet = decodeDcc(trackStream(c.bits, c.flags));
        EXPECT_EQ(DccPacket::INVALID, packet.kind);
        EXPECT_EQ(c.error, packet.error);
        EXPECT_NE(std::string::npos,
                  describeDcc(trackStream(c.bits, c.flags)).find(" invalid: " + packet.error));
    }
}

// The station's log was given describeDcc for DCC in its constructor, so logging the request alone
// must put the decoded text into the last line.
TEST(DccDecoderTest, TheStationLogsWhatTheDecoderReads) {
    VelmoraStation station;
    station.getLog().stream(streamRequest(trackStream(dccFrame({0x03, 0x76}), 0x04)));
    const std::string line = withoutTime(station.getLog().getLines().back());
    EXPECT_NE(std::string::npos,
              line.find("format DCC packet DCC [03 76 | 75] loco a=3 forwards speed28=10 speed14=5 light=on"))
        << line;
}

} // namespace
} // namespace velmora
