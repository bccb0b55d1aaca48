// The text P50X commands without an emulator: the word a line begins with, the parameters each word
// reads, the line written back, and the framing of a text answer.

#include "vandrelservice/codec/P50XaCodec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MemoryLayout.h"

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

// Lines after the escape character in, what the layout is asked and the text answered (without its
// carriage return and prompt), over a layout in memory; each line on the state the lines before left.
struct Line {
    std::string line;
    std::string text;
    std::vector<std::string> calls;
};

void play(emu::MemoryInterface& ib, const std::vector<Line>& lines) {
    for (const Line& line : lines) {
        SCOPED_TRACE(line.line);
        std::vector<int> bytes = {'X'};
        bytes.insert(bytes.end(), line.line.begin(), line.line.end());
        bytes.push_back('\r');
        ib.intelliboxBytes(bytes);
        EXPECT_EQ(P50XaCodec::answer(line.text, ib.state.leadingCr), ib.text());
        EXPECT_EQ(line.calls, ib.layout.takeCalls());
    }
}

const std::string addressInvalid = "Error: Error: Address is invalid.";

TEST(P50XaCodecTest, LocomotivesAndTurnoutsAgainstALayout) {
    emu::MemoryInterface ib;
    play(ib, {
                 {"L 3,64,1,f",
                  "Ok.",
                  {"find loco 3", "loco 3 speed 7", "loco 3 toggle 1", "loco 3 direction forwards",
                   "loco 3 toggle 0", "loco 3 function 0 1", "ask power"}},
                 {"L 3", "Lokadr.:3 V:56(7) forwards F0:1 F1:0 F2:0 F3:0 F4:0.", {"find loco 3"}},
                 {"F 3,1", "Loco address 3 F1:1 F2:0 F3:0 F4:0", {"find loco 3", "loco 3 function 1 1"}},
                 {"LC 3", "protocol M2", {}},
                 {"L", "Error: Address is missing.", {}},
                 {"L 3,10,1,F,2", "Parameter is invalid.", {}},
                 {"L 3,10,1,X", "Direction is invalid.", {"find loco 3"}},
                 {"L 3,128", "Speed is invalid.", {"find loco 3"}},
                 {"L 3,10,2", "Parameter F0 is invalid.", {"find loco 3"}},
                 {"L 0,10", addressInvalid, {}},
                 {"T 12,g,1", "Ok.", {"find turnout 12", "turnout 12 port 1 on 5000"}},
                 {"T 12", "G1", {"find turnout 12"}},
                 {"T 13", "0", {"find turnout 13"}},
                 {"T 12,x,1", "Position is invalid.", {"find turnout 12"}},
                 {"T 12,g,2", "State is invalid.", {"find turnout 12"}},
                 {"T", "Error: Address is missing.", {}},
                 {"T 0", addressInvalid, {}},
                 {"TR 5,1", "Ok.", {}},
                 {"TR 5", "1", {}},
                 {"TR 5,2", "Parameter is invalid.", {}},
                 {"TR 5,0", "Ok.", {}},
                 {"TR 5", "0", {}},
             });
    ib.layout.failing.insert("loco 3 function 2 1");
    play(ib, {{"F 3,,1", "Error: refused", {"find loco 3", "loco 3 function 2 1"}}});
    ib.layout.control = false;
    play(ib, {{"L 3", "Error: No functiongroup control configured.", {}}});
}

TEST(P50XaCodecTest, SystemAndSettingsAgainstALayout) {
    emu::MemoryInterface ib;
    ib.layout.modules[0] = 0x8001;
    play(ib, {
                 {"", "", {}},
                 {"Y", "Power is on.  Stop mode disabled.", {"ask power"}},
                 {"HALT", "Stop mode enabled.", {"halt 1"}},
                 {"STOP", "Power is off. ", {"power 0"}},
                 {"GO", "Power is on.  Stop mode disabled.", {"power 1", "halt 0"}},
                 {"V", "ZelService 2.13", {"version"}},
                 {"@@", "Cold boot performed.", {"restart"}},
                 {"?", "No help available.", {}},
                 {"SO 907", "1", {}},
                 {"MT", "min=2(100ms) max=100(5000ms).", {}},
                 {"SS 1", "Port (1-16) 1000000000000001.", {"read module 0"}},
                 {"SS", "Error: Parameter missing.", {}},
                 {"PX 90", "'Z' set.", {}},
             });
    // Nothing answers a line of an unknown word.
    ib.intelliboxBytes({'Z', 'X', 'Y', 'Z', '\r'});
    EXPECT_EQ("", ib.text());
    ib.framer.setEscapeChar('X');
    play(ib, {{"CT 1", "Leading CR switched on.", {}},
              {"SR 0", "Ok.", {}},
              {"SS 1", "Port (1-16) 1000000000000001.", {"read present module 0"}},
              {"@", "Warm boot performed.", {"power 0", "stop all locos"}},
              {"B", "The baud rate is 0.", {}}});
    EXPECT_FALSE(ib.state.leadingCr);
    ib.layout.failing.insert("version");
    play(ib, {{"V", "Error: refused", {"version"}}});
}

} // namespace
