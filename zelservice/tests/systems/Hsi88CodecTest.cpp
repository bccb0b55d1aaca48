// The HSI-88's commands and replies as text, without a port or a thread.
#include "zelservice/systems/Hsi88Codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each ModuleWord pairs a module number with the 16 bits its report carried, as the report cases
// show: "i01030180" yields module 3 with 0x0180.
typedef std::vector<Hsi88Codec::ModuleWord> Words;

// A module command is "s", one lowercase hex pair each for the left, middle and right counts, then
// a carriage return; 255, 16 and 171 give ff, 10 and ab, while 256, 257 and 511 keep only 00, 01
// and ff.
TEST(Hsi88CodecTest, CommandsAreTheirBytes) {
    EXPECT_EQ("\r", std::string(Hsi88Codec::CLEAR_COMMAND));
    EXPECT_EQ("t1\r", std::string(Hsi88Codec::T1_COMMAND));
    EXPECT_EQ("v\r", std::string(Hsi88Codec::VERSION_COMMAND));
    struct Case {
        uint32_t left, middle, right;
        std::string command;
    } cases[] = {
        {2, 0, 1, "s020001\r"},
        {0, 0, 0, "s000000\r"},
        {255, 16, 171, "sff10ab\r"},
        // Only the low byte of a count goes out.
        {256, 257, 511, "s0001ff\r"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.command, Hsi88Codec::encodeModuleCommand(c.left, c.middle, c.right)) << c.command;
    }
}

// A module reply must be exactly "s", two hex digits in either case and the carriage return: one
// digit, three digits, a non-hex digit or a blank are refused, and total is checked only when the
// reply is accepted.
TEST(Hsi88CodecTest, RepliesToTheDialogue) {
    struct Case {
        std::string line;
        bool valid;
        unsigned int total;
    } modules[] = {
        {"s03\r", true, 3},
        {"sFf\r", true, 255},
        {"s3\r", false, 0},
        {"s003\r", false, 0},
        {"s0g\r", false, 0},
        {"s 3\r", false, 0},
    };
    for (const Case& c : modules) {
        unsigned int total = 0;
        EXPECT_EQ(c.valid, Hsi88Codec::decodeModuleReply(c.line.data(), c.line.size(), total)) << c.line;
        if (c.valid) {
            EXPECT_EQ(c.total, total) << c.line;
        }
    }
    EXPECT_EQ("HSI-88 V1.2", Hsi88Codec::decodeVersionReply("HSI-88 V1.2\r", 12));
    // The version text ends at the first NUL as well as at the carriage return, so only "HSI"
    // comes back from these eight bytes.
    EXPECT_EQ("HSI", Hsi88Codec::decodeVersionReply(std::string("HSI\0-88\r", 8).data(), 8));
    EXPECT_EQ("", Hsi88Codec::decodeVersionReply("\r", 1));
    EXPECT_EQ("", Hsi88Codec::decodeVersionReply("", 0));
}

// A report is "i", a hex pair counting the records, then per record a module pair and four hex
// digits; "i020100ff02ABcd" gives module 1 with 0x00FF and module 2 with 0xABCD, and each module
// must lie between 1 and totalModules.
TEST(Hsi88CodecTest, AReportBecomesItsModuleWords) {
    struct Case {
        std::string line;
        unsigned int totalModules;
        bool valid;
        Words words;
    } cases[] = {
        {"i01030180\r", 3, true, {{3, 0x0180}}},
        {"i00\r", 3, true, {}},
        {"i020100ff02ABcd\r", 2, true, {{1, 0x00FF}, {2, 0xABCD}}},
        // What follows the records is not looked at.
        {"i01010001xyz\r", 1, true, {{1, 0x0001}}},
        {"i0101000\r", 1, false, {}},        // promises more than the line holds
        {"i02010001\r", 1, false, {}},       // two records promised, one there
        {"i0\r", 1, false, {}},
        {"x00\r", 1, false, {}},
        {"i0g\r", 1, false, {}},
        {"i01040001\r", 3, false, {}},       // module beyond the configured ones
        {"i01000001\r", 3, false, {}},       // module 0
        {"i0101000z\r", 1, false, {}},       // not hexadecimal
        {"i02010001040001\r", 3, false, {}}, // a bad record anywhere refuses the whole line
    };
    for (const Case& c : cases) {
        // Starting from a stale word shows that decodeReport clears the output: a refused line
        // leaves it empty, neither half filled nor as it was.
        Words words = {{9, 9}};
        EXPECT_EQ(c.valid, Hsi88Codec::decodeReport(c.line.data(), c.line.size(), c.totalModules, words))
            << c.line;
        EXPECT_EQ(c.words, words) << c.line;
    }
}

TEST(Hsi88CodecTest, ContactsAreAddressedOnTheirBus) {
    // 2 modules left, none in the middle, 1 right; bit 0 is contact 1.
    struct Case {
        unsigned int module, bit;
        std::string bus;
        unsigned int address;
    } cases[] = {
        {1, 0, "left", 1}, {1, 15, "left", 16}, {2, 0, "left", 17}, {2, 15, "left", 32},
        {3, 7, "right", 8}, {3, 8, "right", 9},
    };
    for (const Case& c : cases) {
        // With 2 left modules and none in the middle, module 3 is the first right module, so bit 7
        // there is right address (3-2-0-1)*16+7+1 = 8.
        Hsi88Codec::ContactAddress contact = Hsi88Codec::contactAddress(c.module, c.bit, 2, 0);
        EXPECT_EQ(c.bus, contact.bus) << c.module << "/" << c.bit;
        EXPECT_EQ(c.address, contact.address) << c.module << "/" << c.bit;
    }
    // With 1 left and 2 middle modules, module 3 is the second middle module, so bit 0 is middle
    // address 16+0+1 = 17.
    Hsi88Codec::ContactAddress middle = Hsi88Codec::contactAddress(3, 0, 1, 2);
    EXPECT_EQ(std::string("middle"), middle.bus);
    EXPECT_EQ(17u, middle.address);
}

TEST(Hsi88CodecTest, HexPairs) {
    unsigned int value = 0;
    EXPECT_TRUE(Hsi88Codec::decodeHexPair("7f", value));
    EXPECT_EQ(0x7Fu, value);
    EXPECT_TRUE(Hsi88Codec::decodeHexPair("A0", value));
    EXPECT_EQ(0xA0u, value);
    // A pair is exactly two hex digits: blanks, signs, non-hex letters and NULs are refused;
    // encoding pads to two lowercase digits.
    for (const char* bad : {" 1", "+1", "1 ", "g0", "\0\0"}) EXPECT_FALSE(Hsi88Codec::decodeHexPair(bad, value)) << bad;
    EXPECT_EQ("00", Hsi88Codec::encodeHexPair(0));
    EXPECT_EQ("0a", Hsi88Codec::encodeHexPair(10));
    EXPECT_EQ("ff", Hsi88Codec::encodeHexPair(255));
}

} // namespace
