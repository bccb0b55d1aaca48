// The 6050/6051 bytes without an emulator: what each byte means, the address byte that comes second,
// and the two bytes of a module's answer.

#include "vandrelservice/codec/P50Codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MemoryLayout.h"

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

// Bytes in, what the layout is asked and the bytes answered, over a layout in memory.
TEST(P50CodecTest, BytesAgainstALayout) {
    struct Step {
        std::vector<int> bytes;
        std::vector<std::string> calls;
        std::string answer;
    };
    const std::vector<Step> steps = {
        {{30, 5}, {"find loco 5", "loco 5 speed 14", "loco 5 function 0 1"}, ""},
        {{15, 5},
         {"find loco 5", "loco 5 toggle 1", "loco 5 direction rearwards", "loco 5 function 0 0"},
         ""},
        {{7, 5}, {"find loco 5", "loco 5 speed 7", "loco 5 toggle 0"}, ""},
        {{0x45, 5}, {"find loco 5", "loco 5 function 1 1", "loco 5 function 3 1"}, ""},
        // Address 0 is no locomotive: nothing, and nothing answered.
        {{30, 0}, {}, ""},
        {{33, 0, 34, 12},
         {"find turnout 256", "turnout 256 port 1 on 0", "find turnout 12", "turnout 12 port 0 on 0"},
         ""},
        {{32},
         {"find turnout 12", "turnout 12 port 0 off 0", "find turnout 256", "turnout 256 port 1 off 0"},
         ""},
        {{97, 96}, {"power 0", "power 1"}, ""},
        {{193}, {"read module 0"}, "80 01"},
        {{128, 195}, {"read present module 2"}, "00 00"},
        {{192, 131}, {"read module 0", "read module 1", "read module 2"}, "80 01 00 00 00 00"},
        {{50, 100, 230}, {}, ""},
    };
    emu::MemoryInterface p50;
    p50.layout.modules[0] = 0x8001;
    int index = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(index++);
        p50.p50Bytes(step.bytes);
        EXPECT_EQ(step.calls, p50.layout.takeCalls());
        EXPECT_EQ(step.answer, p50.hex());
    }
    // Power on ends halt mode; a refused power request leaves it.
    p50.layout.halt = true;
    p50.layout.failing.insert("power 1");
    p50.p50Bytes({97, 96});
    EXPECT_TRUE(p50.layout.halt);
    p50.layout.failing.clear();
    p50.p50Bytes({96});
    EXPECT_FALSE(p50.layout.halt);
    // Every module answers two bytes, also one that could not be read.
    p50.layout.failing.insert("read module 1");
    p50.layout.takeCalls();
    p50.p50Bytes({131});
    EXPECT_EQ(
        (std::vector<std::string>{std::string("\x80\x01", 2), std::string(2, '\0'), std::string(2, '\0')}),
        p50.takeWrites());
}

} // namespace
