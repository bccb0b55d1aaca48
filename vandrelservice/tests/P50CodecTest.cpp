// The 6050/6051 bytes without an emulator: what each byte means, the address byte that comes second,
// and the two bytes of a module's answer.

#include "vandrelservice/codec/P50Codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The commands of the bytes, as "kind code address".
std::vector<std::string> decoded(P50Codec& codec, const std::vector<int>& bytes) {
    static const char* const kinds[] = {"loco",  "functions",     "turnout on",       "turnouts off",
                                        "power", "feedback mode", "feedback modules", "feedback module"};
    std::vector<std::string> commands;
    for (int byte : bytes) {
        P50Codec::Command command;
        if (codec.decode(static_cast<uint8_t>(byte), command))
            commands.push_back(std::string(kinds[command.kind]) + " " + std::to_string(command.code) + " " +
                               std::to_string(command.address));
    }
    return commands;
}

TEST(P50CodecTest, EachByteHasItsMeaning) {
    struct Case {
        std::vector<int> bytes;
        std::vector<std::string> commands;
    };
    const std::vector<Case> cases = {
        {{30, 5}, {"loco 30 5"}},
        {{0, 0}, {"loco 0 0"}},
        {{31, 255}, {"loco 31 255"}},
        {{64, 3, 79, 4}, {"functions 64 3", "functions 79 4"}},
        {{33, 0, 34, 12}, {"turnout on 33 0", "turnout on 34 12"}},
        {{32}, {"turnouts off 32 0"}},
        {{96, 97}, {"power 96 0", "power 97 0"}},
        {{128, 192}, {"feedback mode 128 0", "feedback mode 192 0"}},
        {{129, 159}, {"feedback modules 129 0", "feedback modules 159 0"}},
        {{193, 223}, {"feedback module 193 0", "feedback module 223 0"}},
        // Without a meaning: ignored.
        {{35, 63, 80, 95, 98, 127, 160, 191, 224, 255}, {}},
        // A command byte takes the next byte as its address, whatever it is.
        {{30, 96, 97}, {"loco 30 96", "power 97 0"}},
    };
    for (const Case& c : cases) {
        P50Codec codec;
        EXPECT_EQ(c.commands, decoded(codec, c.bytes)) << c.bytes.front();
        EXPECT_FALSE(codec.isWaiting());
    }
}

TEST(P50CodecTest, AHalfCommandWaitsUntilReset) {
    P50Codec codec;
    EXPECT_EQ(std::vector<std::string>(), decoded(codec, {30}));
    EXPECT_TRUE(codec.isWaiting());
    codec.reset();
    EXPECT_FALSE(codec.isWaiting());
    EXPECT_EQ(std::vector<std::string>{"power 96 0"}, decoded(codec, {96}));
}

TEST(P50CodecTest, CommandsAndAnswersAsBytes) {
    for (int first = 0; first < 256; ++first) {
        for (int second : {0, 5, 255}) {
            P50Codec codec;
            P50Codec::Command command;
            if (!codec.decode(static_cast<uint8_t>(first), command) &&
                !(codec.isWaiting() && codec.decode(static_cast<uint8_t>(second), command)))
                continue;
            const std::string bytes = P50Codec::encode(command);
            std::string expected(1, static_cast<char>(first));
            if (bytes.size() == 2) expected += static_cast<char>(second);
            EXPECT_EQ(expected, bytes) << first << " " << second;
        }
    }
    EXPECT_EQ(std::string("\x80\x01", 2), P50Codec::module(0x8001));
    EXPECT_EQ(std::string("\0\0", 2), P50Codec::module(0));
}

} // namespace
