// The text P50X commands without an emulator: the word a line begins with, the parameters each word
// reads, the line written back, and the framing of a text answer.

#include "vandrelservice/codec/P50XaCodec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int32_t M = P50XaCodec::MISSING;
constexpr int32_t I = P50XaCodec::INVALID;

TEST(P50XaCodecTest, WordsAndTheirParameters) {
    struct Case {
        std::string line;
        P50XaCodec::Word word;
        std::vector<int32_t> params;
    };
    const std::vector<Case> cases = {
        {"", P50XaCodec::EMPTY, {}},
        {"l 3,5", P50XaCodec::L, {3, 5, M, M, M, M, M, M}},
        {"L3,10,1,f,,1", P50XaCodec::L, {3, 10, 1, 1, M, 1, M, M}},
        {"LC 3", P50XaCodec::LC, {3}},
        {"F 3,1,0,x", P50XaCodec::F, {3, 1, 0, I, M, M, M, M, M}},
        {"T 12,g,1", P50XaCodec::T, {12, 1, 1}},
        {"tr 5", P50XaCodec::TR, {5, M}},
        {"TX 5", P50XaCodec::T, {I, 5, M}},
        {"ZzA1", P50XaCodec::ZZA, {1}},
        {"GOX", P50XaCodec::GO, {}},
        {"!", P50XaCodec::GO, {}},
        {"STOP", P50XaCodec::STOP, {}},
        {".", P50XaCodec::STOP, {}},
        {"ST 3,1", P50XaCodec::ST, {3, 1}},
        {"HALT", P50XaCodec::HALT, {}},
        {"HELP", P50XaCodec::H, {}},
        {"?", P50XaCodec::H, {}},
        {"@@", P50XaCodec::AT_AT, {}},
        {"@", P50XaCodec::AT, {}},
        {"MT 3,80", P50XaCodec::MT, {3, 80}},
        {"RW a,b", P50XaCodec::RW, {I, I, M}},
        {"SO $1A", P50XaCodec::SO, {26}},
        {std::string("V\0X", 3), P50XaCodec::V, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("'" + c.line + "'");
        P50XaCodec::Command command;
        ASSERT_TRUE(P50XaCodec::decode(c.line, command));
        EXPECT_EQ(c.word, command.word);
        EXPECT_EQ(c.params, command.params);
        // Written back, the line decodes to the same command.
        P50XaCodec::Command again;
        ASSERT_TRUE(P50XaCodec::decode(P50XaCodec::encode(command), again)) << P50XaCodec::encode(command);
        EXPECT_EQ(command, again) << P50XaCodec::encode(command);
    }
    for (const std::string& line : std::vector<std::string>{"zza0", "ZZA0", "XYZ", "1", "#L"}) {
        P50XaCodec::Command command;
        EXPECT_FALSE(P50XaCodec::decode(line, command)) << line;
    }
    EXPECT_EQ("L 3,,1,-", P50XaCodec::encode({P50XaCodec::L, {3, M, 1, I}}));
    EXPECT_EQ((std::vector<int32_t>{12, 0, 1}), P50XaCodec::read(P50XaCodec::T, "T12,r,1").params);
}

TEST(P50XaCodecTest, TextAnswersAreFramed) {
    EXPECT_EQ("Ok.\r]", P50XaCodec::answer("Ok.", false));
    EXPECT_EQ("\rOk.\r]", P50XaCodec::answer("Ok.", true));
    EXPECT_EQ("\r]", P50XaCodec::answer("", false));
    // Texts of others cannot end an answer early.
    EXPECT_EQ("a b c \r]", P50XaCodec::answer("a\rb]c]", false));
}

} // namespace
