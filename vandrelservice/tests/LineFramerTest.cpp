// The framing of the Intellibox's line without an emulator: which bytes are P50, where a P50X command
// begins and ends, and that any split of the bytes gives the same commands.

#include "vandrelservice/codec/LineFramer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// What the framer made of the bytes: "p50 <code> <address>", "a <line>", "b <hex bytes>", each P50X
// command ended at once.
std::vector<std::string> frames(LineFramer& framer, const std::vector<int>& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::vector<std::string> made;
    for (int byte : bytes) {
        switch (framer.push(static_cast<uint8_t>(byte))) {
        case LineFramer::NOTHING:
            break;
        case LineFramer::P50:
            made.push_back("p50 " + std::to_string(framer.p50Command().code) + " " +
                           std::to_string(framer.p50Command().address));
            break;
        case LineFramer::P50XA:
            made.push_back("a " + framer.command());
            framer.endCommand();
            break;
        case LineFramer::P50XB: {
            std::string text = "b";
            for (char c : framer.command()) {
                const unsigned char value = static_cast<unsigned char>(c);
                text += ' ';
                text += digits[value >> 4];
                text += digits[value & 0x0F];
            }
            made.push_back(text);
            framer.endCommand();
            break;
        }
        }
    }
    return made;
}

std::vector<int> textOf(const std::string& text) {
    return std::vector<int>(text.begin(), text.end());
}

TEST(LineFramerTest, CommandSetsOnOneLine) {
    struct Case {
        const char* name;
        std::vector<int> bytes;
        std::vector<std::string> frames;
    };
    const std::vector<Case> cases = {
        {"a text line after either case of the escape", textOf("XL 3\rxy\r"), {"a L 3", "a y"}},
        {"backspaces edit a text line", {'X', 'L', 'X', 8, 8, 'V', '\r'}, {"a V"}},
        {"a backspace first is stored", {'X', 8, '\r'}, {"a \b"}},
        {"a backspace in a binary command is data", {'X', 0x9C, 8}, {"b 9C 08"}},
        {"a binary command at its length",
         {'X', 0x80, 3, 0, 0x40, 0x30, 'X', 0xA2},
         {"b 80 03 00 40 30", "b A2"}},
        {"an opcode that is no command completes at once", {'X', 0x81, 0xC1}, {"b 81", "p50 193 0"}},
        {"P50 between P50X commands", {0x1E, 5, 'X', 0xA2, 0x61}, {"p50 30 5", "b A2", "p50 97 0"}},
        {"the escape character as the address byte of a P50 command",
         {0x1E, 'X', 0x61},
         {"p50 30 88", "p50 97 0"}},
        {"bytes without a meaning", {50, 100, 230}, {}},
    };
    for (const Case& c : cases) {
        LineFramer framer;
        EXPECT_EQ(c.frames, frames(framer, c.bytes)) << c.name;
    }
}

TEST(LineFramerTest, SixtyThreeBytesWithoutACarriageReturnAreDropped) {
    LineFramer framer;
    std::vector<int> bytes = {'X'};
    bytes.insert(bytes.end(), 62, 'A');
    EXPECT_EQ(std::vector<std::string>(), frames(framer, bytes));
    // The 63rd byte fills the buffer: dropped; what follows is a new command in P50X.
    bytes = {'A', 'V', '\r'};
    EXPECT_EQ(std::vector<std::string>{"a V"}, frames(framer, bytes));
    // 62 characters and the carriage return are a line.
    bytes = {'X'};
    bytes.insert(bytes.end(), 62, 'B');
    bytes.push_back('\r');
    EXPECT_EQ(std::vector<std::string>{"a " + std::string(62, 'B')}, frames(framer, bytes));
}

TEST(LineFramerTest, SwitchesOfTheEscapeCharacterAndP50) {
    LineFramer framer;
    framer.setEscapeChar('U');
    EXPECT_EQ(std::vector<std::string>{"a V"}, frames(framer, {'X', 'u', 'V', '\r'}));
    framer.setP50xEnabled(false);
    EXPECT_EQ(std::vector<std::string>(), frames(framer, {'U', 'V'}));
    framer.reset();
    EXPECT_EQ('X', framer.getEscapeChar());
    EXPECT_EQ(std::vector<std::string>{"a V"}, frames(framer, {'X', 'V', '\r'}));

    // Without P50 a P50X command follows the last one without the escape character; a command that
    // switches P50 on again decides for the byte after it.
    ASSERT_EQ(LineFramer::NOTHING, framer.push('X'));
    ASSERT_EQ(LineFramer::NOTHING, framer.push('Z'));
    ASSERT_EQ(LineFramer::P50XA, framer.push('\r'));
    framer.setP50Enabled(false);
    framer.endCommand();
    EXPECT_EQ((std::vector<std::string>{"b A2", "a Y"}), frames(framer, {0xA2, 'Y', '\r'}));
    ASSERT_EQ(LineFramer::NOTHING, framer.push('Z'));
    ASSERT_EQ(LineFramer::P50XA, framer.push('\r'));
    framer.setP50Enabled(true);
    framer.endCommand();
    EXPECT_EQ(std::vector<std::string>{"p50 97 0"}, frames(framer, {0x61}));
}

TEST(LineFramerTest, AProgramOpeningThePortDropsTheHalfCommand) {
    const std::vector<std::vector<int>> halves = {
        {0x1E}, {0x21}, {'X', 0x80, 3}, {'X', 'L', ' ', '3'}, {'x'}};
    for (const std::vector<int>& half : halves) {
        LineFramer framer;
        frames(framer, half);
        framer.dropHalfCommand();
        EXPECT_EQ((std::vector<std::string>{"p50 97 0", "a V"}), frames(framer, {0x61, 'X', 'V', '\r'}))
            << half.size();
    }
    // Without P50 the next byte still begins a P50X command.
    LineFramer framer;
    framer.setP50Enabled(false);
    frames(framer, {'X', 0x80, 3});
    framer.dropHalfCommand();
    EXPECT_EQ(std::vector<std::string>{"a V"}, frames(framer, {'V', '\r'}));
}

TEST(LineFramerTest, AnySplitGivesTheSameCommands) {
    const std::vector<int> bytes = {0x1E, 5,    'X',  'L',  ' ', '3',  8, '4',  '\r', 'X', 0x80, 3,
                                    0,    0x40, 0x30, 0x61, 'x', 0x98, 1, 0x21, 0,    'X', '\r', 0xC1};
    LineFramer whole;
    const std::vector<std::string> expected = frames(whole, bytes);
    ASSERT_EQ(8u, expected.size());
    for (std::size_t size = 1; size <= bytes.size(); ++size) {
        LineFramer framer;
        std::vector<std::string> made;
        for (std::size_t at = 0; at < bytes.size(); at += size) {
            const std::size_t end = std::min(bytes.size(), at + size);
            const std::vector<std::string> part =
                frames(framer, std::vector<int>(bytes.begin() + at, bytes.begin() + end));
            made.insert(made.end(), part.begin(), part.end());
        }
        EXPECT_EQ(expected, made) << size;
    }
}

} // namespace
