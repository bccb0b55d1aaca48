// The binary P50X commands without an emulator: the length of each opcode, what its bytes mean, and
// the bytes written back.

#include "vandrelservice/codec/P50XbCodec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MemoryLayout.h"

namespace {

std::string bytesOf(const std::vector<int>& values) {
    std::string bytes;
    for (int value : values)
        bytes += static_cast<char>(value);
    return bytes;
}

TEST(P50XbCodecTest, OpcodesAndTheirLengths) {
    const std::vector<std::pair<int, unsigned int>> lengths = {
        {0x80, 5}, {0x84, 3}, {0x85, 3}, {0x88, 4}, {0x89, 4}, {0x8A, 5}, {0x8C, 3}, {0x8D, 3},
        {0x8E, 3}, {0x90, 3}, {0x93, 1}, {0x94, 3}, {0x95, 2}, {0x98, 2}, {0x99, 1}, {0x9C, 2},
        {0x9D, 3}, {0x9E, 2}, {0x9F, 2}, {0xA0, 1}, {0xA1, 2}, {0xA2, 1}, {0xA4, 3}, {0xA5, 1},
        {0xA6, 1}, {0xA7, 1}, {0xC4, 1}, {0xC6, 2}, {0xC7, 3}, {0xC8, 1}, {0xC9, 1}, {0xCA, 1},
        {0xCB, 1}, {0xCC, 1}, {0xCD, 1}, {0xCE, 1}, {0xCF, 1}, {0xD0, 1}};
    unsigned int known = 0;
    for (int opcode = 0x80; opcode <= 0xFF; ++opcode) {
        unsigned int expected = 0;
        for (const auto& entry : lengths)
            if (entry.first == opcode) expected = entry.second;
        EXPECT_EQ(expected, P50XbCodec::length(static_cast<uint8_t>(opcode))) << opcode;
        P50XbCodec::Command command;
        EXPECT_EQ(expected != 0, P50XbCodec::decode(bytesOf({opcode, 1, 2, 3, 4}), command)) << opcode;
        known += expected != 0;
    }
    EXPECT_EQ(lengths.size(), known);
    P50XbCodec::Command command;
    EXPECT_FALSE(P50XbCodec::decode(bytesOf({0x80, 3, 0, 0x40}), command));
    EXPECT_FALSE(P50XbCodec::decode("", command));
}

TEST(P50XbCodecTest, WhatTheBytesMean) {
    struct Case {
        std::vector<int> bytes;
        P50XbCodec::Opcode opcode;
        uint16_t address;
        uint8_t value;
        uint8_t flags;
        // The bytes written back, when they differ: bits that mean nothing are not written.
        std::vector<int> again;
    };
    const std::vector<Case> cases = {
        {{0x80, 0x03, 0x01, 0xC0, 0x8F}, P50XbCodec::XLOK, 259, 0x40, 0x8F, {0x80, 0x03, 0x01, 0x40, 0x8F}},
        {{0x84, 0xFF, 0xFF}, P50XbCodec::XLOK_STS, 0xFFFF, 0, 0, {}},
        {{0x88, 0x03, 0x00, 0x81}, P50XbCodec::XFUNC, 3, 0x81, 0, {}},
        // Every bit of XFunc34's function bytes is kept.
        {{0x8A, 0x03, 0x01, 0xFF, 0x8F}, P50XbCodec::XFUNC34, 259, 0xFF, 0x8F, {}},
        {{0x8E, 0x61, 0x00}, P50XbCodec::XFUNC34_STS, 97, 0, 0, {}},
        {{0x90, 0x05, 0x41}, P50XbCodec::XTRNT, 261, 0, 0x40, {}},
        {{0x90, 0xFF, 0xFF}, P50XbCodec::XTRNT, 2047, 0, 0xF8, {}},
        {{0x94, 0x05, 0x41}, P50XbCodec::XTRNT_STS, 0x4105, 0, 0, {}},
        {{0x95, 0x01}, P50XbCodec::XTRNT_GRP, 0, 1, 0, {}},
        {{0x9D, 0x01, 0x05}, P50XbCodec::X88P_SET, 0, 1, 5, {}},
        {{0xA1, 0x55}, P50XbCodec::XCH, 0, 0x55, 0, {}},
        {{0xA4, 0xE7, 0x03}, P50XbCodec::XSO_GET, 999, 0, 0, {}},
        {{0xC7, 0x1E, 0x05}, P50XbCodec::XP50_LEN2, 0, 0x1E, 0x05, {}},
        {{0xCB}, P50XbCodec::XEVT_SEN, 0, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.front());
        P50XbCodec::Command command;
        ASSERT_TRUE(P50XbCodec::decode(bytesOf(c.bytes), command));
        EXPECT_EQ(c.opcode, command.opcode);
        EXPECT_EQ(c.address, command.address);
        EXPECT_EQ(c.value, command.value);
        EXPECT_EQ(c.flags, command.flags);
        EXPECT_EQ(bytesOf(c.again.empty() ? c.bytes : c.again), P50XbCodec::encode(command));
    }
}

TEST(P50XbCodecTest, AnswerBytes) {
    EXPECT_EQ(bytesOf({0x02, 0x00, 0x10, 0x02, 0x00, 0x10, 0x01, 0x10, 0x01, 0x10, 0x01, 0x10, 0x05, 0x00,
                       0x00, 0x00, 0x00, 0x00, 0x00}),
              P50XbCodec::versionRecords());
    struct Case {
        P50XbCodec::Events events;
        std::vector<int> bytes;
    };
    const std::vector<Case> events = {
        {{false, false, false, false}, {0x00}},      {{true, false, false, false}, {0x04}},
        {{false, true, true, false}, {0x88, 0x01}},  {{true, true, true, true}, {0x8C, 0x41}},
        {{false, false, false, true}, {0x80, 0x40}},
    };
    for (const Case& c : events)
        EXPECT_EQ(bytesOf(c.bytes), P50XbCodec::events(c.events)) << c.bytes.front();
    const bool f0f2[5] = {true, false, true, false, false};
    EXPECT_EQ(0x32, P50XbCodec::locoFlags(f0f2, 5, false));
    EXPECT_EQ(0x10, P50XbCodec::locoFlags(f0f2, 1, true));
    EXPECT_EQ(0x00, P50XbCodec::locoFlags(f0f2, 0, true));
}

// Bytes after the escape character in, what the layout is asked and the bytes answered, over a layout in
// memory; each step on the state the steps before it left.
struct Step {
    std::vector<int> bytes;
    std::string answer;
    std::vector<std::string> calls;
};

void play(emu::MemoryInterface& ib, const std::vector<Step>& steps) {
    int index = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(index++);
        std::vector<int> bytes = {'X'};
        bytes.insert(bytes.end(), step.bytes.begin(), step.bytes.end());
        ib.intelliboxBytes(bytes);
        EXPECT_EQ(step.answer, ib.hex());
        EXPECT_EQ(step.calls, ib.layout.takeCalls());
    }
}

TEST(P50XbCodecTest, LocomotivesAgainstALayout) {
    emu::MemoryInterface ib;
    play(ib,
         {
             // Speed 64 forwards with F0; F1 to F4 keep their states.
             {{0x80, 0x03, 0x00, 0x40, 0x30},
              "00",
              {"find loco 3", "loco 3 speed 7", "loco 3 toggle 1", "loco 3 direction forwards",
               "loco 3 toggle 0", "loco 3 function 0 1", "ask power"}},
             {{0x84, 0x03, 0x00}, "00 38 30 08", {"find loco 3"}},
             {{0x85, 0x03, 0x00}, "00 00 0E 03 40", {"find loco 3"}},
             // Bit 7 of the speed is no part of it: an emergency stop; a driving speed ends it.
             {{0x80, 0x03, 0x00, 0x81, 0x30}, "00", {"find loco 3", "loco 3 emergency stop 1", "ask power"}},
             {{0x84, 0x03, 0x00}, "00 01 30 01", {"find loco 3"}},
             {{0x80, 0x03, 0x00, 0x02, 0x30},
              "00",
              {"find loco 3", "loco 3 emergency stop 0", "loco 3 speed 1", "ask power"}},
             {{0x88, 0x03, 0x00, 0xF5}, "00", {"find loco 3", "loco 3 function 1 1", "loco 3 function 3 1"}},
             {{0x8C, 0x03, 0x00}, "00 05", {"find loco 3"}},
             // Five functions: none from F9 on.
             {{0x89, 0x03, 0x00, 0xFF}, "00", {"find loco 3"}},
             {{0x8D, 0x03, 0x00}, "00 00", {"find loco 3"}},
             // The lookup fails: 0C alone.
             {{0x80, 0x00, 0x00, 0x40, 0x30}, "0C", {}},
             {{0x84, 0x03, 0x40}, "0C", {}},
             // A step the protocol lacks: 0B.
             {{0x80, 0x03, 0x00, 0x7F, 0x30}, "00", {"find loco 3", "loco 3 speed 14", "ask power"}},
         });
    ib.state.railwareFix = true;
    play(ib, {{{0x80, 0x03, 0x00, 0x7F, 0x30}, "0B", {"find loco 3"}}});
    ib.state.railwareFix = false;
    // Power off, then halt, in the status byte.
    ib.layout.powerOn = false;
    play(ib, {{{0x80, 0x03, 0x00, 0x40, 0x30}, "42", {"find loco 3", "loco 3 speed 7", "ask power"}}});
    ib.layout.powerOn = true;
    ib.layout.halt = true;
    play(ib, {{{0x80, 0x03, 0x00, 0x00, 0x30}, "41", {"find loco 3", "ask power"}}});
    // The status byte and the data bytes are two writes.
    ib.intelliboxBytes({'X', 0x85, 0x03, 0x00});
    EXPECT_EQ((std::vector<std::string>{bytesOf({0x00}), bytesOf({0x00, 0x0E, 0x03, 0x40})}),
              ib.takeWrites());
}

TEST(P50XbCodecTest, TurnoutsAgainstALayout) {
    emu::MemoryInterface ib;
    play(ib, {
                 // On, port 0, reserved; then the status of a Motorola decoder.
                 {{0x90, 0x05, 0x60}, "00", {"ask power", "find turnout 5", "turnout 5 port 0 on 5000"}},
                 {{0x94, 0x05, 0x00}, "00 02", {"find turnout 5"}},
                 {{0x90, 0x05, 0xC0}, "00", {"ask power", "find turnout 5", "turnout 5 port 1 on 5000"}},
                 {{0x94, 0x05, 0x00}, "00 04", {"find turnout 5"}},
                 // The reservation alone.
                 {{0x90, 0x06, 0x30}, "00", {"ask power", "find turnout 6"}},
                 {{0x95, 0x01},
                  "00 10 20",
                  {"find turnout 1", "find turnout 2", "find turnout 3", "find turnout 4", "find turnout 5",
                   "find turnout 6", "find turnout 7", "find turnout 8"}},
                 {{0x95, 0x00}, "02", {}},
                 {{0x93}, "00", {}},
                 {{0x94, 0x06, 0x00}, "00 00", {"find turnout 6"}},
                 // No such turnout: 0E.
                 {{0x90, 0x00, 0x40}, "0E", {"ask power"}},
                 {{0x94, 0x01, 0x08}, "0E", {}},
             });
    ib.layout.failing.insert("turnout 7 port 0 on 5000");
    play(ib, {{{0x90, 0x07, 0x60}, "07", {"ask power", "find turnout 7", "turnout 7 port 0 on 5000"}},
              {{0x94, 0x07, 0x00}, "00 02", {"find turnout 7"}}});
    ib.layout.powerOn = false;
    play(ib, {{{0x90, 0x05, 0x40}, "06", {"ask power"}}});
    // The status is one write.
    ib.intelliboxBytes({'X', 0x94, 0x05, 0x00});
    EXPECT_EQ(std::vector<std::string>{bytesOf({0x00, 0x04})}, ib.takeWrites());
}

TEST(P50XbCodecTest, FeedbackAgainstALayout) {
    emu::MemoryInterface ib;
    ib.layout.modules = {{0, 0x8001}, {3, 0x0100}};
    ib.state.changedModules.insert(3);
    ib.state.changedModules.insert(0);
    play(ib, {
                 {{0x98, 0x01}, "00 80 01", {"read module 0"}},
                 {{0x98, 0x00}, "02", {}},
                 {{0xC8}, "04", {}},
                 {{0xCB}, "01 80 01 04 01 00 00", {"read module 0", "read module 3"}},
                 {{0xCB}, "00", {}},
                 {{0x9D, 0x00, 0x04}, "00", {}},
                 {{0x99}, "00", {"read module 0", "read module 1"}},
                 {{0xCB}, "01 80 01 00", {"read module 0"}},
                 {{0x9C, 0x00}, "00 04", {}},
                 {{0x9C, 0x03}, "02", {}},
                 {{0x9E, 0x07}, "00 00 00", {}},
             });
    // A failed read: XSensor answers zeros, XEvtSen keeps the modules not listed.
    ib.layout.failing.insert("read module 3");
    ib.state.changedModules.insert(0);
    ib.state.changedModules.insert(3);
    play(ib, {{{0x98, 0x04}, "00 00 00", {"read module 3"}},
              {{0xCB}, "01 80 01 00", {"read module 0", "read module 3"}}});
    ib.layout.failing.clear();
    play(ib, {{{0xCB}, "04 01 00 00", {"read module 3"}}});
    // A contact of module 0 that was occupied and is free again: its peak first, then its present state.
    ib.layout.held[0] = 0x4000;
    ib.state.changedModules.insert(0);
    play(ib, {{{0xCB}, "01 C0 01 00", {"read module 0"}},
              {{0xC8}, "04", {}},
              {{0xCB}, "01 80 01 00", {"read module 0"}},
              {{0xC8}, "00", {}}});
}

// Functions 17 to 28 and their state are refused with 02, taken whole, so that the command after them is
// answered: their argument bytes never become P50 commands, an escape or a text line, in either mode.
TEST(P50XbCodecTest, FunctionsAbove16AreTakenWholeAndRefused) {
    struct Case {
        const char* name;
        bool p50;
        std::vector<int> bytes;
        std::string answer;
    };
    const std::vector<Case> cases = {
        // 0x03 would begin a text line that swallows the commands after it.
        {"XFunc34 and XStatus, P50 off", false, {'X', 0x8A, 0x03, 0x00, 0x01, 0x00, 0xA2}, "02 08"},
        // 0x61 would switch the power off.
        {"XFunc34 and XStatus, P50 on", true, {'X', 0x8A, 0x61, 0x00, 0xFF, 0x0F, 'X', 0xA2}, "02 08"},
        {"XFunc34Sts and XStatus, P50 off", false, {'X', 0x8E, 0x03, 0x00, 0xA2}, "02 08"},
        {"XFunc34Sts and XStatus, P50 on", true, {'X', 0x8E, 0x61, 0x00, 'X', 0xA2}, "02 08"},
        {"an escape and carriage returns among the arguments",
         true,
         {'X', 0x8A, 'X', 0x0D, 'X', 0x0D, 'X', 0x8E, 'X', 0x0D, 'X', 0xA2},
         "02 02 08"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emu::MemoryInterface ib;
        ib.framer.setP50Enabled(c.p50);
        ib.intelliboxBytes(c.bytes);
        EXPECT_EQ(c.answer, ib.hex());
        // Nothing but XStatus's look at the power.
        EXPECT_EQ(std::vector<std::string>{"ask power"}, ib.layout.takeCalls());
    }
}

TEST(P50XbCodecTest, SystemAgainstALayout) {
    emu::MemoryInterface ib;
    play(ib, {
                 {{0xA0}, "02 00 10 02 00 10 01 10 01 10 01 10 05 00 00 00 00 00 00", {}},
                 {{0xA2}, "08", {"ask power"}},
                 {{0xA4, 0x01, 0x00}, "00 04", {}},
                 {{0xA4, 0xE8, 0x03}, "02", {}},
                 {{0xA5}, "00", {"halt 1"}},
                 {{0xA6}, "00", {"power 0"}},
                 {{0xA2}, "10", {"ask power"}},
                 {{0xA7}, "00", {"power 1", "halt 0"}},
                 {{0xC4, 'X', 0xCA, 'X', 0xD0}, "00 00 00", {}},
                 {{0xC9}, "80", {}},
                 // P50 bytes inside: a status byte first; half a P50 command is dropped with it.
                 {{0xC7, 0x1E, 0x05}, "00", {"find loco 5", "loco 5 speed 14", "loco 5 function 0 1"}},
                 {{0xC6, 0x1E}, "00", {}},
                 {{0xC6, 0x61}, "00", {"power 0"}},
                 {{0xA1, 0x60}, "02", {}},
                 {{0xA1, 0x55}, "00", {}},
             });
    EXPECT_EQ('U', ib.framer.getEscapeChar());
    ib.framer.setEscapeChar('X');
    ib.layout.failing.insert("power 1");
    ib.layout.halt = true;
    play(ib, {{{0xA7}, "06", {"power 1"}}});
    EXPECT_TRUE(ib.layout.halt);
    // Events: short circuit and power off, then nothing; a halt change waits while power is told.
    ib.state.shortCircuitEvent = true;
    ib.state.powerOffEvent = true;
    ib.state.powerChangedEvent = true;
    ib.layout.failing.clear();
    play(ib, {{{0xA7}, "00", {"power 1", "halt 0"}}});
    ib.intelliboxBytes({'X', 0xC8});
    EXPECT_EQ((std::vector<std::string>{bytesOf({0x88}), bytesOf({0x41})}), ib.takeWrites());
    play(ib, {{{0xC8}, "80 40", {}}, {{0xC8}, "00", {}}});
}

} // namespace
