// The Intellibox turnout commands: T and TR in text, XTrnt, XTrntSts, XTrntGrp and XTrntFree in binary,
// with the requests they make and the reservations they keep.

#include "vandrelservice/EmulatorIB.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "EmulatorIBRig.h"

namespace {

using emu::framed;
using emu::IBRig;
using emu::Lines;
using emu::say;
using Line = emu::TextLine;
// Each line gives the text sent, the expected answer and the exact requests it causes.
constexpr auto play = emu::playLines;

// The service's address error is answered with its "Error: " prefix doubled.
const std::string addressInvalid = "Error: Error: Address is invalid.";

// Only the first T on an address queries the decoder. g or 1 picks port 1 and r or 0 port 0. A
// missing state switches off, so "T 12,g" sends state 0. Addresses run from 1 to 2048. After "MT
// 0,7" the timeout drops from 5000 to 350, which is 7 times 50 ms.
TEST(EmulatorIBTurnoutTest, TextLines) {
    IBRig rig;
    play(rig, {
                  {"T 99", "0", {"query decoder 99 M"}},
                  {"T 12,g,1", "Ok.", {"query decoder 12 M", "decoder 12 M port 1 timeout 5000 1"}},
                  {"T 12", "G1", {}},
                  {"t12,R,0", "Ok.", {"decoder 12 M port 0 timeout 5000 0"}},
                  {"T 12", "R0", {}},
                  {"T 12,x,1", "Position is invalid.", {}},
                  {"T 12,,1", "Position is invalid.", {}},
                  {"T 12,g,2", "State is invalid.", {}},
                  {"T 12,1,q", "State is invalid.", {}},
                  {"T 12,g", "Ok.", {"decoder 12 M port 1 timeout 5000 0"}},
                  {"T", "Error: Address is missing.", {}},
                  {"T ,g,1", "Error: Address is missing.", {}},
                  {"T 0", addressInvalid, {}},
                  {"T 2049", addressInvalid, {}},
                  {"T x", addressInvalid, {}},
                  {"MT 0,7", "Ok.", {}},
                  {"T 12,0,1", "Ok.", {"decoder 12 M port 0 timeout 350 1"}},
                  // T runs: the X is its first parameter.
                  {"TX 12", addressInvalid, {}},
              });
    // A refused switching answers the service's text.
    rig.layout.fail("decoder 12 M port 1 timeout 350 1");
    // The refused request is still sent and recorded, and the answer carries the service's refusal
    // text.
    play(rig, {{"T 12,g,1", "Error: Zel-service reports: Error: refused on purpose.",
                {"decoder 12 M port 1 timeout 350 1"}}});
}

// TR sets or clears a reservation without any request. The reservation of 7 must survive until the
// warm boot and be gone after it.
TEST(EmulatorIBTurnoutTest, Reservations) {
    IBRig rig;
    play(rig, {
                  {"TR 5,1", "Ok.", {}},
                  {"TR 5", "1", {}},
                  {"TR 5,0", "Ok.", {}},
                  {"TR 5", "0", {}},
                  {"TR 5,2", "Parameter is invalid.", {}},
                  {"TR 5,x", "Parameter is invalid.", {}},
                  {"TR", "Error: Address is missing.", {}},
                  {"TR 0,1", addressInvalid, {}},
                  {"TR 7,1", "Ok.", {}},
              });
    // The binary group report shows it; a warm boot clears it.
    rig.bytes({0x58, 0x95, 0x01});
    EXPECT_EQ("00 00 40", rig.answer());
    // This drops earlier requests so that the boot step sees only its own "power 0".
    rig.sent();
    play(rig, {{"@", "Warm boot performed.", {"power 0"}}, {"TR 7", "0", {}}});

    // With no function groups the rig refuses T before any request is made.
    IBRig other("");
    play(other, {{"T 3", "Error: No functiongroup switch configured.", {}}});
}

// The second byte of 0x90 holds high address bits and flags. In 0x41 the high bits give 1 × 256 +
// 5 = 261, whatever the flags. 0x60 reserves and switches port 0 on, and the status answers 02.
// 0xC0 switches port 1 on, and the status answers 04. 0x30 reserves without switching and 0x10
// clears it. Address 0 answers 0E, and with the power off switching answers 06. The group report
// queries each decoder of the group not yet known, and 0x93 frees every reservation.
TEST(EmulatorIBTurnoutTest, BinaryCommands) {
    struct Step {
        std::vector<int> bytes;
        std::string answer;
        Lines requests;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"switch on and reserve, then the status",
         {{{0x58, 0x90, 0x05, 0x60}, "00", {"query decoder 5 M", "decoder 5 M port 0 timeout 5000 1"}},
          {{0x58, 0x94, 0x05, 0x00}, "00 02", {}},
          {{0x58, 0x90, 0x05, 0xC0}, "00", {"decoder 5 M port 1 timeout 5000 1"}},
          {{0x58, 0x94, 0x05, 0x00}, "00 04", {}}}},
        {"the flag bits never change the address",
         {{{0x58, 0x90, 0x05, 0x41}, "00", {"query decoder 261 M", "decoder 261 M port 0 timeout 5000 1"}}}},
        {"address 0", {{{0x58, 0x90, 0x00, 0x00}, "0E", {}}, {{0x58, 0x94, 0x00, 0x00}, "0E", {}}}},
        {"the reservation alone",
         {{{0x58, 0x90, 0x05, 0x30}, "00", {"query decoder 5 M"}},
          {{0x58, 0x94, 0x05, 0x00}, "00 02", {}},
          {{0x58, 0x90, 0x05, 0x10}, "00", {}},
          {{0x58, 0x94, 0x05, 0x00}, "00 00", {}}}},
        {"power off: nothing switched, reservations kept",
         {{{0x58, 0x90, 0x05, 0x30}, "00", {"query decoder 5 M"}},
          {{0x61}, "", {"power 0"}},
          {{0x58, 0x90, 0x05, 0x40}, "06", {}},
          {{0x58, 0x94, 0x05, 0x00}, "00 02", {}}}},
        {"groups and freeing",
         {{{0x58, 0x90, 0x01, 0xE0}, "00", {"query decoder 1 M", "decoder 1 M port 1 timeout 5000 1"}},
          {{0x58, 0x90, 0x03, 0x30}, "00", {"query decoder 3 M"}},
          {{0x58, 0x95, 0x01}, "00 01 05", {"query decoder 2 M", "query decoder 4 M", "query decoder 5 M",
                                              "query decoder 6 M", "query decoder 7 M", "query decoder 8 M"}},
          {{0x58, 0x95, 0x00}, "02", {}},
          {{0x58, 0x93}, "00", {}},
          {{0x58, 0x95, 0x01}, "00 01 00", {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IBRig rig;
        int index = 0;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(index++);
            rig.bytes(step.bytes);
            EXPECT_EQ(step.answer, rig.answer());
            EXPECT_EQ(step.requests, rig.sent());
        }
    }
    // A refused switching answers 07; the reservation was made before.
    IBRig rig;
    // The reservation is made before the refused switching, so the answer is 07 while the status
    // still shows 02.
    rig.layout.fail("decoder 5 M port 0 timeout 5000 1");
    rig.bytes({0x58, 0x90, 0x05, 0x60});
    EXPECT_EQ("07", rig.answer());
    rig.bytes({0x58, 0x94, 0x05, 0x00});
    EXPECT_EQ("00 02", rig.answer());
}

TEST(EmulatorIBTurnoutTest, SwitchedOnDecodersAreSwitchedOffBy6051) {
    IBRig rig;
    play(rig, {{"T 12,g,1", "Ok.", {"query decoder 12 M", "decoder 12 M port 1 timeout 5000 1"}},
               {"T 13,r,0", "Ok.", {"query decoder 13 M", "decoder 13 M port 0 timeout 5000 0"}}});
    // The 6051 command that switches every solenoid off.
    rig.bytes({0x20});
    const Lines requests = rig.sent();
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ(0u, requests[0].rfind("decoder 12 M", 0)) << requests[0];
}

} // namespace
