// The binary P50X commands without an emulator: the length of each opcode, what its bytes mean, and
// the bytes written back.

#include "vandrelservice/codec/P50XbCodec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string bytesOf(const std::vector<int>& values) {
    std::string bytes;
    for (int value : values)
        bytes += static_cast<char>(value);
    return bytes;
}

TEST(P50XbCodecTest, OpcodesAndTheirLengths) {
    const std::vector<std::pair<int, unsigned int>> lengths = {
        {0x80, 5}, {0x84, 3}, {0x85, 3}, {0x88, 4}, {0x89, 4}, {0x8C, 3}, {0x8D, 3}, {0x90, 3}, {0x93, 1},
        {0x94, 3}, {0x95, 2}, {0x98, 2}, {0x99, 1}, {0x9C, 2}, {0x9D, 3}, {0x9E, 2}, {0x9F, 2}, {0xA0, 1},
        {0xA1, 2}, {0xA2, 1}, {0xA4, 3}, {0xA5, 1}, {0xA6, 1}, {0xA7, 1}, {0xC4, 1}, {0xC6, 2}, {0xC7, 3},
        {0xC8, 1}, {0xC9, 1}, {0xCA, 1}, {0xCB, 1}, {0xCC, 1}, {0xCD, 1}, {0xCE, 1}, {0xCF, 1}, {0xD0, 1}};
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

} // namespace
