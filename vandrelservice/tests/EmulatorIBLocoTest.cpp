// The Intellibox locomotive commands: the speed conversions, the L, F and LC lines and the binary
// locomotive and function commands, with the requests they make.

#include "vandrelservice/EmulatorIB.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "EmulatorIBRig.h"
#include "zel_client/model/FunctionGroupControl.h"

namespace {

using emu::framed;
using emu::IBRig;
using emu::Lines;
using emu::say;
using Line = emu::TextLine;
constexpr auto play = emu::playLines;
using vorn::Pointer;

const std::string others = "<FunctionGroup Type=\"Power\"><SystemId>1</SystemId></FunctionGroup>"
                           "<FunctionGroup Type=\"Switch\"><SystemId>1</SystemId></FunctionGroup>";

// The groups with locomotive 3 (and 4) mapped to a protocol, and more of the configuration.
std::string mapped(const std::string& protocol, const std::string& more = "") {
    return others + "<FunctionGroup Type=\"Control\"><SystemId>1</SystemId><ProtocolMapping>"
                    "<Address Value=\"3\">" +
           protocol + "</Address><Address Value=\"4\">" + protocol +
           "</Address></ProtocolMapping></FunctionGroup>" + more;
}

Pointer<zel_client::LocoProtocol> protocolOf(IBRig& rig, const std::string& id) {
    return rig.client.service->getDigitalSystem(1)->getFunctionGroupControl()->getLocoProtocol(id);
}

// Locomotive 3 of M2 at step 14, forwards, F0 on; the requests that made it go unseen.
void drive3(IBRig& rig) {
    EXPECT_EQ(framed("Ok."), say(rig, "L 3,127,1,1"));
    rig.sent();
}

TEST(EmulatorIBLocoTest, SpeedToStep) {
    const int speeds[] = {0, 1, 2, 10, 11, 64, 126, 127};
    const std::vector<std::pair<std::string, std::vector<int>>> cases = {
        {"M2", {0, 0, 1, 1, 2, 7, 14, 14}},
        {"M3", {0, 0, 1, 2, 3, 14, 28, 28}},
        {"D2", {0, 0, 1, 9, 10, 63, 125, 126}},
    };
    IBRig rig;
    for (const auto& c : cases) {
        for (std::size_t i = 0; i < c.second.size(); ++i)
            EXPECT_EQ(c.second[i], rig.ib->calculateFahrstufeFromSpeed(speeds[i], protocolOf(rig, c.first)))
                << c.first << " speed " << speeds[i];
    }
    IBRig fix(emu::allGroups + "<RailwareFix>1</RailwareFix>");
    for (int speed = 0; speed <= 127; ++speed)
        EXPECT_EQ(speed, fix.ib->calculateFahrstufeFromSpeed(speed, protocolOf(fix, "D2"))) << speed;
    EXPECT_EQ(1, fix.ib->calculateFahrstufeFromSpeed(1, protocolOf(fix, "M2")));
}

TEST(EmulatorIBLocoTest, StepToSpeed) {
    struct Case {
        std::string protocol;
        bool fix; // RailwareFix
        std::string line;
        uint32_t step;
        int speed;
    };
    const std::vector<Case> cases = {
        {"M2", false, "L 3,2", 1, 2},    {"M2", false, "L 3,11", 2, 11},   {"M2", false, "L 3,127", 14, 119},
        {"M3", false, "L 3,2", 1, 2},    {"M3", false, "L 3,10", 2, 6},    {"M3", false, "L 3,127", 28, 123},
        {"D2", false, "L 3,2", 1, 2},    {"D2", false, "L 3,127", 126, 127}, {"M2", false, "L 3,0", 0, 0},
        {"D2", true, "L 3,1", 1, 1},     {"D2", true, "L 3,126", 126, 126}, {"M2", true, "L 3,126", 14, 118},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.protocol + " " + c.line + (c.fix ? " with the fix" : ""));
        IBRig rig(mapped(c.protocol, c.fix ? "<RailwareFix>1</RailwareFix>" : ""));
        EXPECT_EQ(framed("Ok."), say(rig, c.line));
        Pointer<zel_client::LocoDecoder> decoder = rig.ib->findLocoDecoder(3);
        EXPECT_EQ(c.step, decoder->getSpeedStep());
        EXPECT_EQ(c.speed, rig.ib->calculateSpeed(decoder));
    }
    // An emergency stop reads 1 without the fix and does not show with it.
    for (bool fix : {false, true}) {
        IBRig rig(mapped("M2", fix ? "<RailwareFix>1</RailwareFix>" : ""));
        EXPECT_EQ(framed("Ok."), say(rig, "L 3,126"));
        rig.fake.send(FakeZelServer::event(
            1, "<Loco Address=\"3\" Protocol=\"M2\"><EmergencyStop>1</EmergencyStop></Loco>"));
        rig.mark();
        Pointer<zel_client::LocoDecoder> decoder = rig.ib->findLocoDecoder(3);
        ASSERT_TRUE(decoder->isEmergencyStop());
        EXPECT_EQ(fix ? 118 : 1, rig.ib->calculateSpeed(decoder)) << fix;
    }
}

const std::string state3 = "Lokadr.:3 V:119(14) forwards F0:1 F1:0 F2:0 F3:0 F4:0.";

TEST(EmulatorIBLocoTest, TextLines) {
    struct Case {
        const char* name;
        std::vector<Line> lines;
        std::string groups = emu::allGroups;
    };
    const std::vector<Case> cases = {
        {"the state", {{"L 3", state3, {}}, {"l 3", state3, {}}, {"L3", state3, {}}}},
        {"syntax first",
         {{"L", "Error: Address is missing.", {}},
          {"L ,5", "Error: Address is missing.", {}},
          {"L 3,10,1,F,2", "Parameter is invalid.", {}},
          {"L 4,10,1,F,2", "Parameter is invalid.", {}},
          {"L 3,10,1,X", "Direction is invalid.", {}},
          {"L 3,10,2", "Parameter F0 is invalid.", {}},
          {"L 3,200", "Speed is invalid.", {}},
          {"L 3,x", "Speed is invalid.", {}},
          {"L 0,10", "Error: Error: Address is invalid.", {}},
          {"L x,10", "Error: Error: Address is invalid.", {}},
          {"L 81", "Error: Error: Address is invalid.", {}}}},
        {"direction only",
         {{"L 3,119,1,1", "Ok.", {}},
          {"L 3,119,1,0", "Ok.",
           {"loco 3 M2 toggleimpulse 1", "loco 3 M2 speed rearwards 14", "loco 3 M2 toggleimpulse 0"}},
          {"L 3", "Lokadr.:3 V:119(14) rearwards F0:1 F1:0 F2:0 F3:0 F4:0.", {}},
          {"L 3,119,1,f", "Ok.",
           {"loco 3 M2 toggleimpulse 1", "loco 3 M2 speed forwards 14", "loco 3 M2 toggleimpulse 0"}}}},
        {"F0 alone", {{"L 3,,0", "Ok.", {"loco 3 M2 function 0 0"}}}},
        {"power off",
         {{"STOP", "Power is off. ", {"power 0"}}, {"L 3,10", "Ok. Power is off. ", {"loco 3 M2 speed forwards 1"}}}},
        {"halt",
         {{"HALT", "Stop mode enabled.", {"loco 3 M2 speed forwards 0"}},
          {"L 3,10,0", "Ok. Stop mode enabled.", {"loco 3 M2 function 0 0"}},
          {"L 3,0", "Ok.", {}},
          {"L 3,,1", "Ok.", {"loco 3 M2 function 0 1"}}}},
        {"emergency stop and on",
         {{"L 3,1", "Ok.", {"loco 3 M2 emergencystop 1"}},
          {"L 3", "Lokadr.:3 V:1(14) forwards F0:1 F1:0 F2:0 F3:0 F4:0.", {}},
          {"L 3,,1", "Ok.", {}},
          {"L 3,64", "Ok.", {"loco 3 M2 emergencystop 0", "loco 3 M2 speed forwards 7"}},
          {"L 3", "Lokadr.:3 V:56(7) forwards F0:1 F1:0 F2:0 F3:0 F4:0.", {}}}},
        {"functions",
         {{"F 3,1", "Loco address 3 F1:1 F2:0 F3:0 F4:0", {"loco 3 M2 function 1 1"}},
          {"F 3", "Loco address 3 F1:1 F2:0 F3:0 F4:0", {}},
          {"F 3,0,,1", "Loco address 3 F1:0 F2:0 F3:1 F4:0", {"loco 3 M2 function 1 0", "loco 3 M2 function 3 1"}},
          {"F 3,2", "Parameter is invalid.", {}},
          {"F", "Error: Address is missing.", {}},
          {"F 0", "Error: Error: Address is invalid.", {}}}},
        {"protocol", {{"LC 3", "M2 (MM new)", {}}, {"LC", "Error: Address is missing.", {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IBRig rig(c.groups);
        drive3(rig);
        play(rig, c.lines);
    }
    IBRig rig(mapped("M1"));
    say(rig, "L 3,127,1,1");
    rig.sent();
    play(rig, {{"F 3,1", "Loco address 3", {}}, {"L 3,10", "Ok.", {"loco 3 M1 speed forwards 1"}}});
}

TEST(EmulatorIBLocoTest, BinaryCommands) {
    struct Step {
        std::vector<int> bytes;
        std::string answer;
        Lines requests;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::string groups = emu::allGroups;
        std::string before = "";
    };
    const Lines toF1toF4 = {"loco 3 M2 function 1 1", "loco 3 M2 function 2 1", "loco 3 M2 function 3 1",
                            "loco 3 M2 function 4 1"};
    Lines rearwardsF0Off = {"loco 3 M2 speed forwards 7", "loco 3 M2 toggleimpulse 1",
                            "loco 3 M2 speed rearwards 7", "loco 3 M2 toggleimpulse 0", "loco 3 M2 function 0 0"};
    rearwardsF0Off.insert(rearwardsF0Off.end(), toF1toF4.begin(), toF1toF4.end());
    const std::vector<Case> cases = {
        {"drive, F1 to F4 untouched",
         {{{0x80, 0x03, 0x00, 0x40, 0x30}, "00", {"loco 3 M2 speed forwards 7"}},
          {{0x84, 0x03, 0x00}, "00 38 31 08", {}}},
         emu::allGroups,
         "F 3,1"},
        {"drive with F1 to F4, rearwards, F0 off",
         {{{0x80, 0x03, 0x00, 0x40, 0x8F}, "00", rearwardsF0Off}, {{0x84, 0x03, 0x00}, "00 38 0F 08", {}}}},
        {"bit 7 of the speed is ignored: an emergency stop, and a driving speed ends it",
         {{{0x80, 0x03, 0x00, 0x81, 0x30}, "00", {"loco 3 M2 emergencystop 1"}},
          {{0x84, 0x03, 0x00}, "00 01 30 01", {}},
          {{0x80, 0x03, 0x00, 0x40, 0x30}, "00", {"loco 3 M2 emergencystop 0", "loco 3 M2 speed forwards 7"}}}},
        {"the fix: 127 is one step too many", {{{0x80, 0x03, 0x00, 0x7F, 0x00}, "0B", {}}},
         emu::allGroups + "<RailwareFix>1</RailwareFix>"},
        {"the fix in halt mode: the speed is dropped first",
         {{{0x80, 0x03, 0x00, 0x7F, 0x30}, "41", {}}},
         emu::allGroups + "<RailwareFix>1</RailwareFix>",
         "HALT"},
        {"halt", {{{0x80, 0x03, 0x00, 0x00, 0x30}, "41", {}}}, emu::allGroups, "HALT"},
        {"power off, also in halt",
         {{{0x80, 0x03, 0x00, 0x0A, 0x30}, "42", {"loco 3 M2 speed forwards 1"}},
          {{0x58, 0xA5}, "00", {"loco 3 M2 speed forwards 0"}},
          {{0x80, 0x03, 0x00, 0x0A, 0x30}, "42", {}}},
         emu::allGroups,
         "STOP"},
        {"address 0",
         {{{0x80, 0x00, 0x00, 0x40, 0x30}, "0C", {}},
          {{0x88, 0x00, 0x00, 0x01}, "0C", {}},
          {{0x89, 0x00, 0x00, 0x01}, "0C", {}},
          {{0x84, 0x00, 0x00}, "0C", {}},
          {{0x85, 0x00, 0x00}, "0C", {}},
          {{0x8C, 0x00, 0x00}, "0C", {}},
          {{0x8D, 0x00, 0x00}, "0C", {}},
          {{0x84, 0x03, 0x40}, "0C", {}}}},
        {"status with F0 and F2", {{{0x84, 0x03, 0x00}, "00 77 32 0F", {}}}, emu::allGroups, "F 3,,1"},
        {"configuration", {{{0x85, 0x03, 0x00}, "00 00 0E 03 40", {}}}},
        {"configuration of DCC", {{{0x85, 0x03, 0x00}, "00 02 7E 03 40", {}}}, mapped("D2")},
        {"functions of 29",
         {{{0x88, 0x03, 0x00, 0x81}, "00", {"loco 3 D2 function 1 1", "loco 3 D2 function 8 1"}},
          {{0x8C, 0x03, 0x00}, "00 81", {}},
          {{0x89, 0x03, 0x00, 0x82}, "00", {"loco 3 D2 function 10 1", "loco 3 D2 function 16 1"}},
          {{0x8D, 0x03, 0x00}, "00 82", {}}},
         mapped("D2")},
        {"functions of 5",
         {{{0x88, 0x03, 0x00, 0xF5}, "00", {"loco 3 M2 function 1 1", "loco 3 M2 function 3 1"}},
          {{0x89, 0x03, 0x00, 0xFF}, "00", {}},
          {{0x8C, 0x03, 0x00}, "00 05", {}},
          {{0x8D, 0x03, 0x00}, "00 00", {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IBRig rig(c.groups);
        // Step 14 also with the fix.
        EXPECT_EQ(framed("Ok."), say(rig, "L 3,126,1,1"));
        if (!c.before.empty()) say(rig, c.before);
        rig.sent();
        int index = 0;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(index++);
            std::vector<int> bytes = step.bytes;
            if (bytes[0] != 0x58) bytes.insert(bytes.begin(), 0x58);
            rig.bytes(bytes);
            EXPECT_EQ(step.answer, rig.answer());
            EXPECT_EQ(step.requests, rig.sent());
        }
    }
    // The status byte and the data bytes are two writes.
    IBRig rig;
    rig.bytes({0x58, 0x85, 0x03, 0x00});
    const auto writes = rig.backend->getWrites();
    ASSERT_LE(2u, writes.size());
    EXPECT_EQ(1u, writes[writes.size() - 2].size());
    EXPECT_EQ(4u, writes.back().size());
    // A refused request answers 0B.
    say(rig, "L 3,127,1,1");
    rig.layout.fail("loco 3 M2 function 1 1");
    rig.bytes({0x58, 0x88, 0x03, 0x00, 0x03});
    rig.answer();
    rig.bytes({0x58, 0x88, 0x03, 0x00, 0x03});
    EXPECT_EQ("0B", rig.answer());
}

} // namespace
