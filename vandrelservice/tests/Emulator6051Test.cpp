// The 6050/6051 interface byte by byte: what each command asks of the service and what it answers.

#include "vandrelservice/Emulator6051.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EmulatorRig.h"

namespace {

using emu::EmulatorRig;
using emu::Lines;
using vorn::Pointer;

// All four groups on system 1, locomotive 6 on M1, 7 on D1, 8 on D2.
const std::string layoutGroups =
    "<FunctionGroup Type=\"Power\"><SystemId>1</SystemId></FunctionGroup>"
    "<FunctionGroup Type=\"Control\"><SystemId>1</SystemId><ProtocolMapping>"
    "<Address Value=\"6\">M1</Address><Address Value=\"7\">D1</Address><Address Value=\"8\">D2</Address>"
    "</ProtocolMapping></FunctionGroup>"
    "<FunctionGroup Type=\"Switch\"><SystemId>1</SystemId></FunctionGroup>"
    "<FunctionGroup Type=\"Feedback\"><SystemId>1</SystemId></FunctionGroup>";

// The queries of contacts first to last of a bus.
Lines contactQueries(const std::string& bus, unsigned int first, unsigned int last) {
    Lines queries;
    for (unsigned int address = first; address <= last; ++address)
        queries.push_back("query feedback " + std::to_string(address) + " " + bus);
    return queries;
}

Lines operator+(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Layout : EmulatorRig {
    explicit Layout(const std::string& groups = layoutGroups) {
        configure(groups);
        emulator6051 = attach6051();
    }
    Pointer<Emulator6051> emulator6051;
};

TEST(Emulator6051Test, CommandsBecomeRequests) {
    struct Step {
        std::vector<int> bytes;
        Lines requests;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"speed with light, direction changes, speed without light",
         {{{30, 5}, {"query loco 5 M2", "loco 5 M2 speed 14", "loco 5 M2 function 0 1"}},
          {{15, 5}, {"loco 5 M2 toggleimpulse 1", "loco 5 M2 speed rearwards 14", "loco 5 M2 function 0 0"}},
          {{31, 5}, {"loco 5 M2 speed forwards 14", "loco 5 M2 function 0 1"}},
          {{3, 5}, {"loco 5 M2 speed forwards 3", "loco 5 M2 toggleimpulse 0", "loco 5 M2 function 0 0"}},
          {{3, 5}, {}}}},
        {"speed steps scaled to the protocol",
         {{{7, 7}, {"query loco 7 D1", "loco 7 D1 speed 14"}},
          {{14, 7}, {"loco 7 D1 speed 28"}},
          {{1, 8}, {"query loco 8 D2", "loco 8 D2 speed 9"}},
          {{14, 8}, {"loco 8 D2 speed 126"}},
          {{0, 8}, {"loco 8 D2 speed 0"}}}},
        {"functions 1 to 4 as far as the protocol has them",
         {{{79, 5},
           {"query loco 5 M2", "loco 5 M2 function 1 1", "loco 5 M2 function 2 1", "loco 5 M2 function 3 1",
            "loco 5 M2 function 4 1"}},
          {{69, 5}, {"loco 5 M2 function 2 0", "loco 5 M2 function 4 0"}},
          {{79, 6}, {"query loco 6 M1"}}}},
        {"a solenoid on, and off as often as asked",
         {{{33, 0}, {"query decoder 256 M", "decoder 256 M port 1 1"}},
          {{32}, {"decoder 256 M port 1 0"}},
          {{32}, {"decoder 256 M port 1 0"}},
          {{34, 3}, {"query decoder 3 M", "decoder 3 M port 0 1"}},
          {{32}, {"decoder 3 M port 0 0", "decoder 256 M port 1 0"}}}},
        {"track power", {{{97}, {"power 0"}}, {{97}, {}}, {{96}, {"power 1"}}, {{96}, {}}}},
        {"bytes without meaning and bad addresses",
         {{{35, 50, 63, 80, 95, 98, 100, 127, 160, 191, 224, 230, 255}, {}},
          {{30, 0}, {}},
          {{30, 81}, {}},
          {{64, 0}, {}}}},
        {"a command byte waits for whatever comes next",
         {{{30}, {}},
          {{96}, {}},
          {{97}, {"power 0"}},
          {{30}, {}},
          {{5}, {"query loco 5 M2", "loco 5 M2 speed 14", "loco 5 M2 function 0 1"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layout rig;
        int index = 0;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(index++);
            rig.bytes(step.bytes);
            EXPECT_EQ(step.requests, rig.sent());
        }
        // Nothing of this answers.
        EXPECT_EQ("", rig.answer());
    }
}

TEST(Emulator6051Test, FeedbackReadsAnswerTwoBytesPerModule) {
    Layout rig;
    rig.layout.setContact("left", 1, 1);
    rig.layout.setContact("left", 16, 1);
    rig.layout.setContact("middle", 1, 1);
    rig.layout.setContact("middle", 17, 1);
    rig.layout.setContact("middle", 32, 1);

    rig.bytes({193});
    EXPECT_EQ(contactQueries("left", 1, 16), rig.sent());
    EXPECT_EQ("80 01", rig.answer());

    // Module 2 is the first half of the middle bus; the left contacts are known already.
    rig.bytes({131});
    EXPECT_EQ(contactQueries("middle", 1, 32), rig.sent());
    EXPECT_EQ("80 01 80 00 80 01", rig.answer());

    rig.bytes({195, 194});
    EXPECT_EQ(Lines(), rig.sent());
    EXPECT_EQ("80 01 80 00", rig.answer());

    // Past the last bus every contact is 0; 159 reads 31 modules.
    rig.bytes({223, 159});
    EXPECT_EQ(Lines(), rig.sent());
    std::string all = "80 01 80 00 80 01";
    for (int module = 4; module <= 31; ++module)
        all += " 00 00";
    EXPECT_EQ("00 00 " + all, rig.answer());
    // Each module's two bytes are one write.
    ASSERT_EQ(38u, rig.backend->getWrites().size());
    EXPECT_EQ(std::string("\0\0", 2), rig.backend->getWrites()[6]);
}

TEST(Emulator6051Test, AutoResetReadsWhatWasOccupiedSinceTheLastRead) {
    for (bool autoReset : {true, false}) {
        SCOPED_TRACE(autoReset);
        Layout rig;
        rig.bytes({autoReset ? 192 : 128});
        EXPECT_EQ(autoReset, rig.emulator6051->getFeedbackAutoReset());
        rig.bytes({193});
        EXPECT_EQ("00 00", rig.answer());
        rig.contactEvents({{"left", 1, 1}, {"left", 1, 0}, {"left", 2, 1}});
        rig.bytes({193});
        rig.bytes({193});
        EXPECT_EQ(autoReset ? "C0 00 40 00" : "40 00 40 00", rig.answer());
        EXPECT_EQ(contactQueries("left", 1, 16), rig.sent());
    }
}

TEST(Emulator6051Test, WithoutFeedbackGroupModulesReadZero) {
    Layout rig("<FunctionGroup Type=\"Control\"><SystemId>1</SystemId></FunctionGroup>");
    rig.bytes({193, 131});
    EXPECT_EQ("00 00 00 00 00 00 00 00", rig.answer());
    EXPECT_EQ(Lines(), rig.sent());
}

TEST(Emulator6051Test, AFailedContactReadStillAnswersEveryModule) {
    Layout rig;
    rig.layout.setContact("left", 3, 1);
    rig.layout.fail("query feedback 5 middle");
    // Module 2 fails at its fifth contact: it and module 3 read 0, and the answer keeps its length.
    rig.bytes({131});
    EXPECT_EQ(contactQueries("left", 1, 16) + contactQueries("middle", 1, 5), rig.sent());
    EXPECT_EQ("20 00 00 00 00 00", rig.answer());
    rig.bytes({194});
    EXPECT_EQ(Lines{"query feedback 5 middle"}, rig.sent());
    EXPECT_EQ("00 00", rig.answer());

    // A write that fails ends the answer; the next command is heard.
    rig.backend->failWrite(true);
    rig.bytes({131});
    rig.backend->failWrite(false);
    rig.bytes({193});
    EXPECT_EQ("20 00", rig.answer());
}

TEST(Emulator6051Test, SwitchingOffGoesOnPastADecoderThatFails) {
    Layout rig;
    rig.bytes({33, 2, 33, 3, 34, 4});
    rig.sent();
    rig.layout.fail("decoder 3 M port 1 0");
    rig.bytes({32});
    EXPECT_EQ((Lines{"decoder 2 M port 1 0", "decoder 3 M port 1 0", "decoder 4 M port 0 0"}), rig.sent());
    // The decoders stay remembered until init.
    rig.emulator6051->init();
    rig.bytes({32});
    EXPECT_EQ(Lines(), rig.sent());
}

TEST(Emulator6051Test, PowerOnEndsHaltMode) {
    Layout rig;
    rig.bytes({97});
    rig.emulator6051->setHaltModus(true);
    rig.emulator6051->isHaltModusChanged();
    EXPECT_EQ(Lines{"power 0"}, rig.sent());
    rig.bytes({96});
    EXPECT_EQ(Lines{"power 1"}, rig.sent());
    EXPECT_FALSE(rig.emulator6051->isHaltModus());
    EXPECT_TRUE(rig.emulator6051->isHaltModusChanged());

    // A refused power request leaves halt mode on.
    rig.emulator6051->setHaltModus(true);
    rig.bytes({97});
    rig.layout.fail("power 1");
    rig.bytes({96});
    EXPECT_TRUE(rig.emulator6051->isHaltModus());
}

// A program that leaves a command byte without its address: the next program's first byte must not become
// that address.
TEST(Emulator6051Test, ClosingOrOpeningThePortDropsAHalfCommand) {
    Layout rig;
    for (uint32_t event : {0x8u, 0x4u}) {
        SCOPED_TRACE(event == 0x8 ? "closing" : "opening");
        rig.bytes({5});
        rig.lineEvent(event);
        const int address = event == 0x8 ? 5 : 9;
        rig.bytes({30, address});
        const std::string loco = "loco " + std::to_string(address) + " M2";
        Lines expected{"query " + loco, loco + " speed 14", loco + " function 0 1"};
        if (event == 0x8) {
            expected.insert(expected.begin(), "power 0");
        }
        EXPECT_EQ(expected, rig.sent());
    }
    // reset() drops the half command too; init() also goes back to auto reset.
    rig.bytes({128, 30});
    rig.emulator6051->init();
    EXPECT_TRUE(rig.emulator6051->getFeedbackAutoReset());
    rig.bytes({96});
    EXPECT_EQ(Lines{"power 1"}, rig.sent());
}

TEST(Emulator6051Test, ClosingThePortAndTheEndSwitchTrackPowerOff) {
    {
        Layout rig;
        rig.lineEvent(0x8);
        EXPECT_EQ(Lines{"power 0"}, rig.sent());
        rig.lineEvent(0x8);
        rig.bytes({96});
        EXPECT_EQ(Lines{"power 1"}, rig.sent());
        rig.emulator6051->detach();
        rig.emulator6051.setNull();
        rig.emulator.setNull();
        EXPECT_EQ(Lines{"power 0"}, rig.sent());
        EXPECT_FALSE(rig.layout.isPower());
    }
    {
        // Without a Power group nothing is asked.
        Layout rig("<FunctionGroup Type=\"Control\"><SystemId>1</SystemId></FunctionGroup>");
        rig.lineEvent(0x8);
        rig.emulator6051.setNull();
        rig.emulator.setNull();
        EXPECT_EQ(Lines(), rig.sent());
        EXPECT_TRUE(rig.layout.isPower());
    }
}

// A program that sends and never reads its answers: every answer waits for room. A stop wakes the one
// that waits, drops the bytes of the chunk still to come and every answer after, and switches the power
// off all the same.
TEST(Emulator6051Test, StopDoesNotWaitForAProgramThatNeverReads) {
    Layout rig;
    rig.sent();
    rig.backend->holdWrites(true);
    // Forty reads of module 1, two answer bytes each.
    rig.backend->pushData(std::string(40, static_cast<char>(193)));
    ASSERT_TRUE(rig.backend->waitForHeldWrite());
    rig.link->stop();
    EXPECT_EQ(1, rig.backend->getWriteCalls());
    rig.link->write(vorn::DynamicPointer<char>(new char[1]{'x'}, 1), 1);
    EXPECT_EQ(1, rig.backend->getWriteCalls());
    rig.emulator6051->detach();
    rig.emulator6051.setNull();
    rig.emulator.setNull();
    EXPECT_EQ(contactQueries("left", 1, 16) + Lines{"power 0"}, rig.sent());
}

} // namespace
