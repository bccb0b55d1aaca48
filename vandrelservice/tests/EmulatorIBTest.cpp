// The Intellibox emulation: the framing of P50, P50Xa and P50Xb on one line, the system and event
// commands, and the reset after a long break. Bytes in hexadecimal.

#include "vandrelservice/EmulatorIB.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "EmulatorIBRig.h"

namespace {

using emu::IBRig;
using emu::Lines;

struct Step {
    Step(std::vector<int> sent, std::string reply, Lines asked = {})
        : bytes(std::move(sent)), answer(std::move(reply)), requests(std::move(asked)) {}
    std::vector<int> bytes;
    std::string answer;
    Lines requests;
};

void play(IBRig& rig, const std::vector<Step>& steps) {
    int index = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(index++);
        rig.bytes(step.bytes);
        EXPECT_EQ(step.answer, rig.answer());
        EXPECT_EQ(step.requests, rig.sent());
    }
}

std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(EmulatorIBTest, FramingSeparatesTheThreeCommandSets) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"an empty line, after either case of the escape",
         {{{0x58, 0x0D}, "0D 5D"}, {{0x78, 0x0D}, "0D 5D"}}},
        {"two backspaces empty the line", {{{0x58, 0x4C, 0x58, 0x08, 0x08, 0x0D}, "0D 5D"}}},
        {"a backspace on an empty line is stored", {{{0x58, 0x08, 0x0D}, ""}, {{0x58, 0x0D}, "0D 5D"}}},
        {"a line of an unknown word is consumed, and P50 follows",
         {{{0x58, 0x51, 0x20, 0x33, 0x0D}, ""}, {{0xC1}, "00 00"}}},
        {"63 bytes without a carriage return are dropped",
         {{std::vector<int>{0x58} + std::vector<int>(63, 0x41), ""}, {{0x0D}, "0D 5D"}}},
        {"the backspace of a binary command is data", {{{0x58, 0x9C, 0x08}, "02"}}},
        {"an opcode without a command completes at once", {{{0x58, 0x81}, ""}, {{0xC1}, "00 00"}}},
        {"a locomotive command waits for its five bytes",
         {{{0x58, 0x80, 0x03, 0x00}, ""},
          {{0x58, 0xA2},
           "00",
           {"query loco 3 M2", "loco 3 M2 speed 10", "loco 3 M2 toggleimpulse 1",
            "loco 3 M2 speed forwards 10", "loco 3 M2 toggleimpulse 0", "loco 3 M2 function 2 1"}},
          {{0x58, 0xA2}, "08"}}},
        {"XCh to another escape character",
         {{{0x58, 0xA1, 0x55}, "00"},
          {{0x55, 0xA4, 0x01, 0x00}, "00 04"},
          {{0x75, 0xA4, 0x01, 0x00}, "00 04"},
          {{0x58, 0xA2}, ""}}},
        {"XCh out of range changes nothing", {{{0x58, 0xA1, 0x60}, "02"}, {{0x58, 0xA2}, "08"}}},
        {"XCh 0 ends P50X: 58 and A2 are P50 bytes", {{{0x58, 0xA1, 0x00}, "00"}, {{0x58, 0xA2}, ""}}},
        {"a P50 command between P50X commands", {{{0x58, 0xA2, 0x61, 0x58, 0xA2}, "08 00", {"power 0"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IBRig rig;
        play(rig, c.steps);
    }
}

TEST(EmulatorIBTest, AnswersOfTheSystemCommands) {
    IBRig rig;
    rig.bytes({0x58, 0xA0});
    EXPECT_EQ("02 00 10 02 00 10 01 10 01 10 01 10 05 00 00 00 00 00 00", rig.answer());
    // In one write.
    EXPECT_EQ(19u, rig.backend->getWrites().back().size());

    play(rig, {
                  {{0x58, 0xA4, 0xE7, 0x03}, "00 00"},
                  {{0x58, 0xA4, 0xE8, 0x03}, "02"},
                  {{0x58, 0xA4, 0x01, 0x00}, "00 04"},
                  {{0x58, 0xA4, 0x1A, 0x00}, "00 01"},
                  {{0x58, 0xA4, 0x85, 0x03}, "00 03"},
                  {{0x58, 0xC4, 0x58, 0xCA, 0x58, 0xCC, 0x58, 0xCD, 0x58, 0xCE, 0x58, 0xCF, 0x58, 0xD0},
                   "00 00 00 00 00 00 00"},
                  {{0x58, 0xC9}, "80"},
                  {{0x58, 0x9E, 0x07, 0x58, 0x9F, 0x07}, "00 00 00 00 00 00"},
              });
}

// XFunc34 (functions 17 to 28), which control programs send at their start, is refused and taken whole,
// its bytes split over two reads: the XStatus after it is answered, with P50 on and after ZzA1.
TEST(EmulatorIBTest, FunctionsAbove16KeepTheLineInStep) {
    for (bool p50 : {true, false}) {
        SCOPED_TRACE(p50 ? "P50 on" : "P50 off");
        IBRig rig;
        std::vector<int> escape = {0x58};
        if (!p50) {
            EXPECT_EQ(emu::framed("Ok."), emu::say(rig, "ZzA1"));
            escape.clear();
        }
        // Locomotive 97: 0x61 alone would be the 6050 command that switches the power off.
        play(rig, {{escape + std::vector<int>{0x8A, 0x61, 0x00}, ""},
                   {{0x01, 0x00}, "02"},
                   {escape + std::vector<int>{0xA2}, "08"},
                   {escape + std::vector<int>{0x8E, 0x61, 0x00} + escape + std::vector<int>{0xA2}, "02 08"}});
    }
}

TEST(EmulatorIBTest, StatusPowerAndHalt) {
    {
        SCOPED_TRACE("no Power group, no halt");
        IBRig rig("<FunctionGroup Type=\"Control\"><SystemId>1</SystemId></FunctionGroup>");
        play(rig, {{{0x58, 0xA2}, "08"}, {{0x58, 0xA6}, "00"}, {{0x58, 0xA7}, "00"}});
    }
    IBRig rig;
    // Halt stops each locomotive that drives.
    play(rig, {{{30, 5}, "", {"query loco 5 M2", "loco 5 M2 speed 14", "loco 5 M2 function 0 1"}},
               {{0x58, 0xA5}, "00", {"loco 5 M2 speed 0"}},
               {{0x58, 0xA2}, "18"},
               {{0x58, 0xA6}, "00", {"power 0"}},
               {{0x58, 0xA2}, "10"},
               {{0x58, 0xA7}, "00", {"power 1"}},
               {{0x58, 0xA2}, "08"}});
    EXPECT_FALSE(rig.ib->isHaltModus());

    // Power on refused: 06, and halt stays.
    rig.ib->setHaltModus(true);
    rig.bytes({0x58, 0xA6});
    rig.sent();
    rig.answer();
    rig.layout.fail("power 1");
    play(rig, {{{0x58, 0xA7}, "06", {"power 1"}}, {{0x58, 0xA2}, "10"}});
    EXPECT_TRUE(rig.ib->isHaltModus());
    // A refused power off still answers 00.
    rig.bytes({0x58, 0xA6});
    rig.layout.fail("power 0");
    rig.bytes({0x58, 0xA6});
    EXPECT_EQ("00 00", rig.answer());
}

TEST(EmulatorIBTest, P50BytesInsideP50X) {
    IBRig rig;
    rig.bytes({0x58, 0xA6});
    rig.sent();
    rig.answer();
    rig.event("<Feedback Bus=\"left\" Address=\"1\">1</Feedback>");
    play(rig, {{{0x58, 0xC6, 0x60}, "00", {"power 1"}},
               {{0x58, 0xC7, 0x1E, 0x05},
                "00",
                {"query loco 5 M2", "loco 5 M2 speed 14", "loco 5 M2 function 0 1"}},
               {{0x58, 0xC6, 0xC1}, "00 80 00"},
               // Half a P50 command is dropped with its P50X command.
               {{0x58, 0xC6, 0x1E}, "00"},
               {{0x58, 0xA2}, "08"},
               // The escape character inside is a P50 byte.
               {{0x58, 0xC7, 0x58, 0x61}, "00", {"power 0"}}});
}

TEST(EmulatorIBTest, EventsAreCollectedForThePoll) {
    struct Case {
        const char* name;
        std::vector<std::string> events;
        std::vector<int> bytes;
        std::vector<std::string> polls;
    };
    const std::vector<Case> cases = {
        {"nothing", {}, {}, {"00"}},
        {"power reported off and on", {"<Power>0</Power>", "<Power>1</Power>"}, {}, {"88 40", "00"}},
        {"own power requests", {}, {0x58, 0xA6, 0x58, 0xA7}, {"88 40", "00"}},
        {"a short circuit and power off",
         {"<ShortCircuit>1</ShortCircuit>", "<Power>0</Power>"},
         {},
         {"88 41", "00"}},
        {"the end of a short circuit alone", {"<ShortCircuit>0</ShortCircuit>"}, {}, {"00"}},
        {"halt", {}, {0x58, 0xA5}, {"80 40", "00"}},
        // Power and halt change: the halt change is told by the next poll.
        {"power and halt change",
         {"<Power>0</Power>"},
         {0x58, 0xA5, 0x58, 0xC8, 0x58, 0xA7},
         {"80 40", "80 40", "00"}},
        {"a contact change, until the report",
         {"<Feedback Bus=\"left\" Address=\"1\">1</Feedback>"},
         {},
         {"04", "04"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IBRig rig;
        for (const std::string& event : c.events)
            rig.event(event);
        rig.bytes(c.bytes);
        rig.answer();
        for (const std::string& poll : c.polls) {
            rig.bytes({0x58, 0xC8});
            EXPECT_EQ(poll, rig.answer());
        }
    }
    IBRig rig;
    rig.event("<Feedback Bus=\"left\" Address=\"1\">1</Feedback>");
    rig.bytes({0x58, 0xC8, 0x58, 0xCB, 0x58, 0xC8});
    EXPECT_EQ("04 01 80 00 00 00", rig.answer());
}

TEST(EmulatorIBTest, ALongBreakResets) {
    // After 58 A1 55: the silence before the break, its length, and what follows it.
    struct Case {
        const char* name;
        uint32_t silence;
        uint32_t length;
        bool scheduled;
    };
    const std::vector<Case> cases = {
        {"250 ms, 1500 ms", 250, 1500, true},
        {"150 ms before", 150, 1500, false},
        {"a break of 800 ms", 250, 800, false},
        {"a break of 1000 ms", 200, 1000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IBRig rig;
        rig.bytes({0x58, 0xA1, 0x55});
        EXPECT_EQ("00", rig.answer());
        rig.advance(c.silence);
        rig.lineEvent(0x1);
        rig.advance(c.length);
        rig.lineEvent(0x2);
        EXPECT_EQ(c.scheduled, rig.pending());
        if (!c.scheduled) {
            rig.fire(true);
            EXPECT_EQ('U', rig.ib->getEscapeChar());
            // Nothing stays behind: the next such break resets.
            rig.advance(250);
            rig.lineEvent(0x1);
            rig.advance(1500);
            rig.lineEvent(0x2);
            ASSERT_TRUE(rig.pending());
        }
        EXPECT_EQ(600u, rig.time->delay);
        rig.advance(600);
        rig.fire();
        EXPECT_EQ('X', rig.ib->getEscapeChar());
        EXPECT_EQ(2400u, rig.ib->getBaudRate());
        rig.bytes({0x58, 0xA2});
        EXPECT_EQ("08", rig.answer());
    }
}

TEST(EmulatorIBTest, AByteCancelsTheBreakReset) {
    IBRig rig;
    rig.bytes({0x58, 0xA1, 0x55});
    rig.answer();
    rig.advance(250);
    rig.lineEvent(0x1);
    rig.advance(1500);
    rig.lineEvent(0x2);
    rig.advance(300);
    rig.bytes({0x23});
    EXPECT_FALSE(rig.pending());
    // A run that was under way when the byte came does nothing.
    rig.fire(true);
    EXPECT_EQ('U', rig.ib->getEscapeChar());
    EXPECT_EQ(38400u, rig.ib->getBaudRate());
    // A break that starts while one is under way is ignored; a later break that qualifies resets.
    rig.advance(250);
    rig.lineEvent(0x1);
    rig.advance(500);
    rig.lineEvent(0x1);
    rig.advance(1000);
    rig.lineEvent(0x2);
    EXPECT_TRUE(rig.pending());
    rig.fire();
    EXPECT_EQ('X', rig.ib->getEscapeChar());
    EXPECT_EQ(2400u, rig.ib->getBaudRate());
}

TEST(EmulatorIBTest, InitAndReset) {
    IBRig rig;
    EXPECT_EQ(38400u, rig.ib->getBaudRate());
    const std::pair<unsigned int, unsigned int> options[] = {{1, 4},    {6, 254}, {8, 62}, {13, 2},
                                                             {14, 100}, {20, 1},  {26, 1}, {901, 3},
                                                             {907, 1},  {2, 0},   {999, 0}};
    for (const auto& option : options)
        EXPECT_EQ(option.second, rig.ib->getSpecialOption(option.first)) << option.first;
    // The reset of the warm start: the baud rate reads 0 until set again, collected events go.
    rig.bytes({0x58, 0xA1, 0x56, 0x56, 0xA6});
    rig.event("<ShortCircuit>1</ShortCircuit>");
    rig.event("<Feedback Bus=\"left\" Address=\"1\">1</Feedback>");
    rig.ib->reset();
    EXPECT_EQ(0u, rig.ib->getBaudRate());
    rig.answer();
    rig.bytes({0x58, 0xC8});
    EXPECT_EQ("00", rig.answer());
    // Opening the port drops only the escape character that waits for its command; closing it switches
    // the track power off.
    rig.bytes({0x58, 0xA7, 0x58});
    rig.lineEvent(0x4);
    rig.bytes({0xA2});
    EXPECT_EQ("00", rig.answer());
    rig.bytes({0x58, 0xA2});
    EXPECT_EQ("08", rig.answer());
    rig.sent();
    rig.lineEvent(0x8);
    EXPECT_EQ(Lines{"power 0"}, rig.sent());
}

// A program that closes the port (or dies) in the middle of a command must not leave it to the next
// program's first bytes to complete; the emulation's settings stay as they were. The closing drops it,
// and so would an opening.
TEST(EmulatorIBTest, HalfCommandLeftBehindIsDroppedAtTheClosingOrAnOpening) {
    struct Case {
        const char* name;
        std::vector<int> half;
    };
    const std::vector<Case> cases = {
        {"a 6050 locomotive byte without its address", {0x1E}},
        {"a 6050 turnout byte without its address", {0x21}},
        {"a binary locomotive command", {0x55, 0x80, 0x03}},
        {"a text line without its carriage return", {0x55, 'L', ' ', '3'}},
        {"the escape character alone", {0x75}},
    };
    for (const Case& c : cases) {
        for (uint32_t event : {0x8u, 0x4u}) {
            SCOPED_TRACE(std::string(c.name) + (event == 0x8 ? " at the closing" : " at an opening"));
            IBRig rig;
            // Settings that must stay: an option and another escape character.
            EXPECT_EQ(emu::framed("Ok."), emu::say(rig, "SE 12"));
            EXPECT_EQ(emu::framed("'U' set."), emu::say(rig, "PX 85"));
            rig.bytes(c.half);
            rig.lineEvent(event);
            EXPECT_EQ(emu::framed("ZelService 2.13"), emu::say(rig, "V", 'u'));
            EXPECT_EQ(emu::framed("12"), emu::say(rig, "SE", 'U'));
        }
    }
    {
        SCOPED_TRACE("in P50X mode the next command needs no escape character still");
        IBRig rig;
        EXPECT_EQ(emu::framed("Ok."), emu::say(rig, "ZzA1"));
        rig.bytes({0x80, 0x03});
        rig.lineEvent(0x8);
        EXPECT_EQ(emu::framed("ZelService 2.13"), emu::say(rig, "V", 0));
        // The closing program left the track without power.
        rig.bytes({0xA2});
        EXPECT_EQ("00", rig.answer());
    }
}

TEST(EmulatorIBTest, RailwareFixIsAnnounced) {
    IBRig rig(emu::allGroups + "<RailwareFix>1</RailwareFix>");
    EXPECT_TRUE(rig.ib->isRailwareFix());
    std::string text;
    for (const std::string& line : rig.console.lines())
        text += line;
    EXPECT_NE(std::string::npos, text.find("Fix against Railware bug active.")) << text;
}

} // namespace
