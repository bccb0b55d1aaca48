/*
 * Drives the Motorola word reader with hand-set track streams. It covers the decodeMotorola text
 * for loco, function and accessory words, the odd-zeros check, the whole map of address patterns,
 * the refusals and the track log's use of the reader. Words have 18 bits read in pairs, index 0
 * first: bits 0-7 hold the address pattern, bits 8-9 the function trit, and the error texts count
 * pairs from 0. Flags 02 mark loco words and 03 function and accessory words, while 0x80 is the
 * odd-zeros mark.
 */
#include "simulators/velmora/MotorolaDecoder.h"
#include "simulators/velmora/TrackLog.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

namespace velmora {
namespace {

// flags, bit count and the bits, as the station receives them.
TrackStream stream(uint8_t flags, std::initializer_list<uint8_t> bits, uint8_t bitCount = 18) {
    TrackStream s;
    s.flags = flags;
    // bitCount defaults to 18, the only length the reader accepts.
    s.bitCount = bitCount;
    size_t i = 0;
    for (uint8_t byte : bits)
        s.bits[i++] = byte;
    return s;
}

// An 18-bit word from its text, index 0 first; blanks are skipped.
TrackStream word(uint8_t flags, const std::string& text) {
    TrackStream s;
    s.flags = flags;
    s.bitCount = 18;
    uint32_t i = 0;
    for (char c : text) {
        if (c == ' ') continue;
        // Bit i goes to byte i/8 at mask 0x80>>(i%8), so "01" as the first two bits sets 0x40 in
        // byte 0.
        if (c == '1') s.bits[i / 8] = static_cast<uint8_t>(s.bits[i / 8] | (0x80 >> (i % 8)));
        ++i;
    }
    return s;
}

TEST(MotorolaDecoderTest, ReadsTheWordsOfTheTrack) {
    struct Case {
        const char* what;
        TrackStream stream;
        const char* text;
    };
    const Case cases[] = {
        {"idle word", stream(0x02, {0xAA}), "MM loco a=0 f0=0 v=0 efgh=0000"},
        {"with the Dip3 and short data options", stream(0x62, {0xAA}), "MM loco a=0 f0=0 v=0 efgh=0000"},
        {"direction word forwards", stream(0x02, {0xC0, 0x2C, 0x80}), "MM loco a=1 f0=0 v=11 efgh=0100"},
        {"direction word rearwards", stream(0x82, {0xC0, 0x39, 0x80}), "MM loco a=1 f0=0 v=11 efgh=1010"},
        {"toggle in M1 trits", stream(0x02, {0xC0, 0x30}), "MM loco a=1 f0=0 v=1 efgh=1000"},
        {"address 3", stream(0x02, {0x30, 0x0E, 0x40}), "MM loco a=3 f0=0 v=6 efgh=0101"},
        {"F1 word", stream(0x02, {0x30, 0x1E}), "MM loco a=3 f0=0 v=6 efgh=1100"},
        {"table address 81", stream(0x82, {0x40, 0x04, 0x40}), "MM loco a=81 f0=0 v=0 efgh=0101"},
        {"address 80 as four 0 trits", word(0x02, "00000000 00 11000000"), "MM loco a=80 f0=0 v=1 efgh=1000"},
        {"F0 on", word(0x02, "11000000 11 00000000"), "MM loco a=1 f0=1 v=0 efgh=0000"},
        {"half step, F0 on", word(0x82, "11000000 01 10101010"), "MM loco a=1 f0=1 half v=15 efgh=0000"},
        {"half step, F0 off", word(0x82, "11000000 10 10101010"), "MM loco a=1 f0=0 half v=15 efgh=0000"},
        {"function decoder", stream(0x03, {0xC0, 0xF0}), "MM func a=1 f1=1 f2=0 f3=0 f4=0"},
        {"function decoder at a table address", word(0x43, "01000000 11 00110011"),
         "MM func a=81 f1=0 f2=1 f3=0 f4=1"},
        {"accessory module 5", stream(0x03, {0xB0, 0x3C, 0xC0}), "MM acc module=5 port=3 on"},
        {"accessory module 2", stream(0x03, {0x80, 0x3C, 0xC0}), "MM acc module=2 port=3 on"},
        {"accessory module 80, port 4, off", word(0x43, "10101010 00 00001100"),
         "MM acc module=80 port=4 off"},
        {"accessory module 0", word(0x03, "00000000 00 00000000"), "MM acc module=0 port=0 off"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.text, decodeMotorola(c.stream));
    }
}

TEST(MotorolaDecoderTest, FlagsALocoWordWhoseOddZerosMarkIsWrong) {
    struct Case {
        const char* what;
        TrackStream stream;
        bool mismatch;
    };
    // Zeros are counted over all 18 bits. 0xAA has four 1s, leaving an even 14, so only the
    // unmarked word agrees. 0xC0 0x39 0x80 has seven 1s, leaving an odd 11, so only the marked
    // word agrees.
    const Case cases[] = {
        {"14 zeros without the mark", stream(0x02, {0xAA}), false},
        {"14 zeros with the mark", stream(0x82, {0xAA}), true},
        {"11 zeros with the mark", stream(0x82, {0xC0, 0x39, 0x80}), false},
        {"11 zeros without the mark", stream(0x02, {0xC0, 0x39, 0x80}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MotorolaWord read = decodeMotorolaWord(c.stream);
        EXPECT_EQ(c.mismatch, read.zeroCountMismatch);
        EXPECT_EQ(c.mismatch, decodeMotorola(c.stream).find("zero-count-mismatch") != std::string::npos);
    }
    // Function-decoder and accessory words never carry the mark, whatever their count of 0 bits.
    EXPECT_EQ("MM acc module=5 port=3 on", decodeMotorola(stream(0x03, {0xB0, 0x3C, 0xC0})));
    EXPECT_EQ("MM func a=1 f1=1 f2=0 f3=0 f4=0", decodeMotorola(stream(0x03, {0xC0, 0xF0})));
}

TEST(MotorolaDecoderTest, EveryAddressPatternIsExactlyOneLocomotiveAddress) {
    std::set<uint32_t> addresses;
    uint32_t fromTable = 0;
    for (uint32_t pattern = 0; pattern < 256; ++pattern) {
        TrackStream s;
        s.flags = 0x02;
        s.bitCount = 18;
        // Bit i of the pattern becomes bit i of the word, so pattern 0x02 is the word "01000000".
        for (uint32_t i = 0; i < 8; ++i) {
            if ((pattern >> i) & 1) s.bits[0] = static_cast<uint8_t>(s.bits[0] | (0x80 >> i));
        }
        MotorolaWord read = decodeMotorolaWord(s);
        addresses.insert(read.address);
        if (read.tableAddress) {
            ++fromTable;
            EXPECT_GT(read.address, 80u) << pattern;
        }
    }
    // 256 distinct addresses within 0-255 mean each address from 0 to 255 comes from exactly one
    // pattern. With 175 from the table, all above 80, the table gives 81-255 and the other 81
    // patterns give 0-80.
    EXPECT_EQ(256u, addresses.size());
    EXPECT_EQ(0u, *addresses.begin());
    EXPECT_EQ(255u, *addresses.rbegin());
    EXPECT_EQ(175u, fromTable);

    // Spot checks; 0x02 agrees with the table address 81 case above.
    const std::pair<uint8_t, uint32_t> known[] = {
        {0x02, 81}, {0xE9, 83}, {0xF9, 123}, {0x4E, 100}, {0x95, 255}};
    for (const auto& k : known) {
        TrackStream s = stream(0x02, {0});
        for (uint32_t i = 0; i < 8; ++i) {
            if ((k.first >> i) & 1) s.bits[0] = static_cast<uint8_t>(s.bits[0] | (0x80 >> i));
        }
        EXPECT_EQ(k.second, decodeMotorolaWord(s).address) << int(k.first);
    }
}

TEST(MotorolaDecoderTest, RefusesWhatNoDecoderAccepts) {
    struct Case {
        const char* what;
        TrackStream stream;
        const char* message;
    };
    // Pattern 02 in the last case is the first byte 0x40, read with bit i of the pattern as bit i
    // of the word.
    const Case cases[] = {
        {"17 bits", stream(0x02, {0xAA}, 17), "a Motorola word has 18 bits, not 17"},
        {"a DCC packet", stream(0x04, {0xAA}), "flags 04 name no Motorola word"},
        {"function trit (1,0) in a word of flags 3", word(0x03, "11000000 10 00000000"),
         "function trit (1,0) names no kind of word"},
        {"function trit (0,1) in a word of flags 3", word(0x03, "11000000 01 00000000"),
         "function trit (0,1) names no kind of word"},
        {"open trit among the functions", word(0x03, "11000000 11 00100000"), "pair 6 (1,0) is not a 0 or 1"},
        {"half trit as the accessory action", word(0x03, "10110000 00 11110001"),
         "pair 8 (0,1) is not a 0 or 1"},
        {"accessory address outside base 3", word(0x03, "01000000 00 11110011"),
         "accessory address pattern 02 holds no trit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each stream must throw MotorolaDecodeError with exactly that message; returning at all
        // counts as a failure.
        try {
            decodeMotorolaWord(c.stream);
            ADD_FAILURE() << "decoded";
        } catch (const MotorolaDecodeError& e) {
            EXPECT_STREQ(c.message, e.what());
        }
    }
}

TEST(MotorolaDecoderTest, TheTrackLogDecodesBothMotorolaFormats) {
    TrackLog log;
    addMotorolaDecoder(log);
    // Raw requests carrying the idle loco word, the accessory word for module 5, and {0xC0, 0x80},
    // whose (1,0) function trit is refused. The log still writes a line for the refused word.
    log.stream(std::string("\x12\x03\x02\x12\xAA", 5) + std::string(13, '\0'));
    log.stream(std::string("\x12\x03\x03\x12\xB0\x3C\xC0", 7) + std::string(11, '\0'));
    log.stream(std::string("\x12\x03\x03\x12\xC0\x80", 6) + std::string(12, '\0'));
    std::vector<std::string> lines = log.getLines();
    ASSERT_EQ(3u, lines.size());
    // Compares only the end of each line, leaving out the fields in front.
    auto ending = [](const std::string& line, const std::string& end) {
        return line.size() >= end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0;
    };
    EXPECT_TRUE(ending(lines[0], "format Motorola loco word packet MM loco a=0 f0=0 v=0 efgh=0000"))
        << lines[0];
    EXPECT_TRUE(ending(lines[1], "format Motorola word packet MM acc module=5 port=3 on")) << lines[1];
    EXPECT_TRUE(ending(lines[2], "packet not decoded: function trit (1,0) names no kind of word"))
        << lines[2];
}

} // namespace
} // namespace velmora
