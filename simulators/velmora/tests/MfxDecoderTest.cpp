/*
 * Checks the mfx packet reader: the describeMfx text and decodeMfx fields for each packet form,
 * its refusals with their error texts, and the station log line for one received stream. Packets
 * are written first bit first; streamOf turns them into the reversed, flagged stream the station
 * receives. Built fields get their CRC from the library but no stuffing, so built fields that
 * should decode hold no eight 1s in a row.
 */
#include "simulators/velmora/MfxDecoder.h"
#include "simulators/velmora/VelmoraStation.h"
#include "tests/support/VelmoraTestSupport.h"
#include "vorn/text/BitArray.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace velmora {
namespace {

// The stream the station gets for a packet given first bit first: the packet stands in it last bit
// first, and the flags are mfx with the odd-zeros mark when it applies.
TrackStream streamOf(const std::string& packet, int flags = -1) {
    // Bit i of the stream is bit size-1-i of the packet, placed most significant first within each
    // byte. For example, "110" becomes 0x60 with one zero, so the default flags are 0x88.
    TrackStream stream;
    stream.bitCount = static_cast<uint8_t>(packet.size());
    size_t zeros = 0;
    for (size_t i = 0; i < packet.size(); ++i) {
        const char bit = packet[packet.size() - 1 - i];
        if (bit == '1')
            stream.bits[i / 8] = static_cast<uint8_t>(stream.bits[i / 8] | 0x80 >> (i % 8));
        else
            ++zeros;
    }
    // A flags argument of -1 means the flags are derived; any other value overrides them, which
    // the refusal cases use to set a wrong mark.
    stream.flags = flags >= 0 ? static_cast<uint8_t>(flags) : static_cast<uint8_t>(zeros % 2 ? 0x88 : 0x08);
    return stream;
}

// Fields followed by their CRC, as the station's library computes it, without stuffing.
std::string withCrc(const std::string& fields) {
    return vorn::BitArray(fields).appendCrc8().toString();
}

TEST(MfxDecoderTest, ReadsEveryPacketOfTheFormat) {
    struct Case {
        const char* packet;
        const char* text;
    };
    // These packets are complete with their CRC. In the assignment, the all-ones id carries a
    // stuffed 0 after every eight 1s.
    const Case cases[] = {
        {"100000011001000010110111000000000000000100011011", "mfx loco a=3 forwards speed=10 f16 on=f0"},
        {"1000000110111000000000000000111000011", "mfx loco a=3 f16 on=f0"},
        {"10000000011110100000000000000000000000000000001000000000000000000011011",
         "mfx beacon central=1 counter=0"},
        {"10000000011110100000000000000000000000000000001000000000000000100011100",
         "mfx beacon central=1 counter=1"},
        {"1000000001110110000000000001111111101111111101111111101111111101101010111",
         "mfx assign uid=FFFFFFFF a=3"},
        {"10000000111010000", "mfx verify a=1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, describeMfx(streamOf(c.packet)));

    // Every address form, both directions, emergency stop and the three function fields.
    struct Built {
        std::string fields;
        const char* text;
    };
    // Address forms by prefix are "10" for 7 bits, "110" for 9, "1110" for 11 and "1111" for 14.
    // In these cases 384 is 110000000, 1024 is 10000000000 and 10000 is 10011100010000.
    const Built built[] = {
        {"110"
         "110000000"
         "00110000001"
         "0101001",
         "mfx loco a=384 rearwards speed=estop f4 on=f0,f3"},
        {"1110"
         "10000000000"
         "011000010001",
         "mfx loco a=1024 f8 on=f0,f4"},
        {"1111"
         "10011100010000"
         "00101100101"
         "01110000000000000000",
         "mfx loco a=10000 forwards speed=100 f16 on=none"},
        {"10"
         "0000000"
         "111100"
         "00010010001101000101011001111000",
         "mfx ping uid=12345678"},
    };
    for (const Built& c : built)
        EXPECT_EQ(c.text, describeMfx(streamOf(withCrc(c.fields))));
    // The 11-bit form with an 8-state function field and no speed, read here as fields rather than
    // text.
    MfxPacket packet = decodeMfx(streamOf(withCrc("1110"
                                                  "10000000000"
                                                  "011000010001")));
    EXPECT_EQ(11u, packet.addressBits);
    EXPECT_FALSE(packet.withSpeed);
    EXPECT_EQ(8u, packet.functions.size());
}

TEST(MfxDecoderTest, RefusesWhatNoDecoderWouldTake) {
    // This packet has 17 bits with 12 zeros, so its right mark is the plain 0x08.
    const std::string good = "10000000111010000"; // verify a=1
    std::string badCrc = good;
    // The good packet ends in 0, so this flips its last CRC bit.
    badCrc.back() = '1';
    // Eight 1s in the address run into the function field without the stuffed 0.
    const std::string unstuffed = withCrc("1111"
                                          "11111111111111"
                                          "0100000");
    struct Case {
        const char* what;
        TrackStream stream;
        const char* error;
    };
    // Each refusal gives INVALID with an error that describeMfx repeats after "mfx invalid: ". The
    // 16-bit packet is one bit shorter than the shortest good one here.
    const Case cases[] = {
        {"CRC", streamOf(badCrc), "CRC D1 where the packet gives D0"},
        {"stuffing", streamOf(unstuffed), "no 0 after eight 1s at bit 8"},
        {"last stuffing 0 missing", streamOf("10000000011111111"), "no 0 after the last eight 1s"},
        {"too short", streamOf("1000000011111110"), "packet of 16 bits"},
        {"odd-zeros mark set", streamOf(good, 0x88), "flag 80 set with 12 zero bits"},
        {"odd-zeros mark missing", streamOf("100000011001000010110111000000000000000100011011", 0x08),
         "flag 80 missing with 33 zero bits"},
        {"DCC mark", streamOf(good, 0x8C), "flags 8C are not mfx alone"},
        {"short data mark", streamOf(good, 0xC8), "flags C8 are not mfx alone"},
        {"unknown command to address 0",
         streamOf(withCrc("100000000"
                          "111111"
                          "0000")),
         "unknown fields after the address"},
        {"function field of the wrong length",
         streamOf(withCrc("10"
                          "0000011"
                          "010000")),
         "unknown fields after the address"},
        {"no address", streamOf(withCrc("0100000011")), "no address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MfxPacket packet = decodeMfx(c.stream);
        EXPECT_EQ(MfxPacket::INVALID, packet.kind);
        EXPECT_EQ(c.error, packet.error);
        // rfind at position 0 checks that the text starts with the prefix.
        EXPECT_EQ(0u, describeMfx(c.stream).rfind("mfx invalid: " + packet.error, 0));
    }
}

TEST(MfxDecoderTest, TheStationLogsWhatTheDecoderReads) {
    VelmoraStation station;
    // 17 bits with unmarked mfx flags: 0x0B 0x80 0x80 is the good verify packet reversed, with its
    // last bit at the top of the first byte and an even count of 12 zeros.
    station.getLog().stream(streamRequest(0x08, 17, bytes({0x0B, 0x80, 0x80})));
    const std::string line = withoutTime(station.getLog().getLines().back());
    EXPECT_NE(std::string::npos, line.find("format mfx packet mfx verify a=1")) << line;
}

} // namespace
} // namespace velmora
