/*
 * Checks three parts of locomotive state handling: the LocoMemory lookup keyed by protocol type
 * and address, the speed step conversion a station applies to a request, and the merge of Set
 * requests into stored state. The first two call LocoMemory and adaptSpeedStep directly.
 * LocoMergeTest instead drives a started FakeStation through execute with request lines and
 * compares the answer and the event as text. Each merge case clears the station's memory first, so
 * cases do not see each other's locomotives.
 */
#include "zelservice/systems/LocoMemory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/FakeStation.h"
#include "zelservice/catalogues/ZelException.h"
#include "zelservice/vocabulary/LocoDto.h"

namespace {

// A new protocol object on every call, so the matching lookups below show that entries are found
// by protocol id, not by pointer identity.
vorn::Pointer<LocoProtocol> protocol(const char* id) {
    return vorn::DynamicPointer<LocoProtocol>(new LocoProtocol(id));
}

TEST(LocoMemoryTest, KeysByProtocolTypeAndAddressAndDropsOtherVersions) {
    LocoMemory memory;
    // Without create, a missing key gives a null pointer and adds no entry.
    EXPECT_TRUE(memory.getLoco(3, protocol("D1"), false).isNull());

    vorn::Pointer<LocoDto> dcc3 = memory.getLoco(3, protocol("D1"), true);
    vorn::Pointer<LocoDto> motorola13 = memory.getLoco(13, protocol("M2"), true);
    // "13" and "013": a DCC address and a Motorola address never meet.
    EXPECT_TRUE(dcc3 != motorola13);
    EXPECT_TRUE(memory.getLoco(3, protocol("D1"), false) == dcc3);
    EXPECT_TRUE(memory.getLoco(13, protocol("M2"), false) == motorola13);
    // Another version of the family replaces the state; a lookup without create only drops it.
    EXPECT_TRUE(memory.getLoco(3, protocol("D2"), false).isNull());
    EXPECT_TRUE(memory.getLoco(3, protocol("D1"), false).isNull());
    // With create, M5 replaces the stored M2 state with a new one whose speed base is 27.
    vorn::Pointer<LocoDto> fresh = memory.getLoco(13, protocol("M5"), true);
    EXPECT_TRUE(fresh != motorola13);
    EXPECT_EQ("M5", fresh->getProtocol()->getId());
    EXPECT_EQ(27u, fresh->getSpeedBase());

    // After clear, even the newest entry is gone.
    memory.clear();
    EXPECT_TRUE(memory.getLoco(13, protocol("M5"), false).isNull());
}

// One conversion case: the request's base and step, the message id expected from adaptSpeedStep,
// and the step and base the loco should hold afterwards.
struct SpeedStepCase {
    const char* name;
    const char* protocol;
    unsigned int base;
    unsigned int step;
    unsigned int error; // 0: none
    unsigned int convertedStep;
    unsigned int convertedBase;
};

TEST(AdaptSpeedStepTest, ConvertsFromTheRequestBaseToTheSystemSteps) {
    // D2 from 28: 14 * 126 / 28 = 63. M2 from 126: 8 * 14 / 126 ≈ 0.89, truncated to 0. D1 from
    // 14: 15 * 28 / 14 = 30, beyond 28, so the step is converted and then rejected. A D2 request
    // already in base 126 is not converted and only rejected. Base 0 fails before any conversion
    // and leaves step and base as given.
    const SpeedStepCase cases[] = {
        {"D2 from 28", "D2", 28, 14, 0, 63, 126},
        {"M2 from 126, top", "M2", 126, 126, 0, 14, 14},
        {"M2 from 126, rounded down", "M2", 126, 8, 0, 0, 14},
        {"D1 from 14 beyond the steps", "D1", 14, 15, ZelNls::SPEED_INVALID, 30, 28},
        {"D2 unconverted beyond the steps", "D2", 126, 127, ZelNls::SPEED_INVALID, 127, 126},
        // 34087043 * 126 wraps round to 122 in 32 bits, which would give the valid step 4.
        {"D2 from 28, product beyond 32 bits", "D2", 28, 34087043, ZelNls::SPEED_INVALID, 0, 126},
        {"base 0", "D2", 0, 5, ZelNls::SPEEDBASE_INVALID, 5, 0},
    };
    // The station is never started; adaptSpeedStep is called on it directly, and the same station
    // serves every case.
    FakeStation station(1);
    for (const SpeedStepCase& c : cases) {
        SCOPED_TRACE(c.name);
        vorn::Pointer<LocoDto> loco = vorn::DynamicPointer<LocoDto>(new LocoDto(3, protocol(c.protocol)));
        loco->setSpeedBase(c.base);
        loco->setSpeedStep(vorn::DynamicPointer<unsigned int>(new unsigned int(c.step)));
        // Stays 0 when nothing is thrown, matching the cases' 0 for no error.
        unsigned int error = 0;
        try {
            station.adaptSpeedStep(loco);
        } catch (const ZelException& e) {
            error = e.getMessageId();
        }
        EXPECT_EQ(c.error, error);
        // A case that expects an error with a converted step of 0, the 32-bit product case, skips
        // the step check; the base is always compared.
        if (c.convertedStep != 0 || c.error == 0) {
            EXPECT_EQ(c.convertedStep, *loco->getSpeedStep());
        }
        EXPECT_EQ(c.convertedBase, loco->getSpeedBase());
    }
}

// A running station with a listener; requests go through execute as a client's would.
class LocoMergeTest : public ::testing::Test {
protected:
    void SetUp() override {
        station.saveDecoderStates = false;
        station.startSystem();
    }

    // The answer's content and event content as lines ("" for none), or "error <n>".
    std::vector<std::string> set(const std::string& line) {
        // Always two lines; on error the second is empty, so callers look at the first for the
        // "error <n>" text.
        try {
            vorn::Pointer<ResponseDto> response = station.execute(ZelServiceInterface::SET, requestOf(line));
            // A null event content means the Set changed nothing worth reporting, which becomes
            // "".
            vorn::Pointer<Dto> event = response->getEventContentDto();
            return {lineOf(response->getContentDto()), event.isNull() ? "" : lineOf(event)};
        } catch (const ZelException& e) {
            return {"error " + std::to_string(e.getMessageId()), ""};
        }
    }

    std::string query(const std::string& line) {
        // Unlike set, an exception from a query is not caught and fails the test.
        return lineOf(station.execute(ZelServiceInterface::QUERY, requestOf(line))->getContentDto());
    }

    FakeStation station{1};
};

TEST_F(LocoMergeTest, ConvertsTheSpeedAndReportsItOnce) {
    const std::string converted =
        "<Loco Address=\"3\" Protocol=\"D2\"><Speed Direction=\"forwards\" Base=\"126\">63</Speed></Loco>";
    const std::string request =
        "<Loco Address=\"3\" Protocol=\"D2\"><Speed Direction=\"Forwards\" Base=\"28\">14</Speed></Loco>";
    // The first Set converts 14 of 28 to 63 of 126, writes the direction in lower case and reports
    // the same content as its event.
    EXPECT_EQ((std::vector<std::string>{converted, converted}), set(request));
    // Repeating the request still answers with the stored state, but nothing changed, so no event
    // is sent.
    EXPECT_EQ((std::vector<std::string>{converted, ""}), set(request));
    // After both Sets the station's track holds one entry for the locomotive.
    EXPECT_EQ(std::vector<std::string>{"Loco D2 3"}, station.getTrack());
}

struct MergeStep {
    const char* request;
    const char* event; // "" for none; "error <n>" for a failed Set
};

// Steps run in order on an empty memory; the query, when given, then checks the stored state.
struct MergeCase {
    const char* name;
    std::vector<MergeStep> steps;
    const char* query;  // afterwards, the stored state as a query answers it
    const char* stored; // "" to skip
};

TEST_F(LocoMergeTest, ReportsOnlyWhatChanged) {
    // Traces: without Direction, the event and the stored speed carry none. With no Speed, the
    // stored direction stays. M2 function 5 is dropped while 2 is kept. After D2 replaces D1,
    // querying D1 gives only the bare loco. M2 step 15 fails with 26 and keeps forwards 10.
    const MergeCase cases[] = {
        {"repeat of speed, flags and functions",
         {{"<Loco Address=\"5\" Protocol=\"D1\"><Speed Direction=\"forwards\">7</Speed>"
           "<ToggleImpulse>1</ToggleImpulse><EmergencyStop>0</EmergencyStop><Function "
           "Id=\"0\">1</Function></Loco>",
           "<Loco Address=\"5\" Protocol=\"D1\"><Speed Direction=\"forwards\" Base=\"28\">7</Speed>"
           "<ToggleImpulse>1</ToggleImpulse><EmergencyStop>0</EmergencyStop><Function "
           "Id=\"0\">1</Function></Loco>"},
          {"<Loco Address=\"5\" Protocol=\"D1\"><Speed Direction=\"forwards\">7</Speed>"
           "<ToggleImpulse>1</ToggleImpulse><EmergencyStop>0</EmergencyStop><Function "
           "Id=\"0\">1</Function></Loco>",
           ""}},
         "",
         ""},
        {"direction only: reported with the unchanged step",
         {{"<Loco Address=\"6\" Protocol=\"D2\"><Speed Direction=\"forwards\">40</Speed></Loco>",
           "<Loco Address=\"6\" Protocol=\"D2\"><Speed Direction=\"forwards\" "
           "Base=\"126\">40</Speed></Loco>"},
          {"<Loco Address=\"6\" Protocol=\"D2\"><Speed Direction=\"rearwards\">40</Speed></Loco>",
           "<Loco Address=\"6\" Protocol=\"D2\"><Speed Direction=\"rearwards\" "
           "Base=\"126\">40</Speed></Loco>"}},
         "",
         ""},
        {"speed without Direction: direction none",
         {{"<Loco Address=\"7\" Protocol=\"D2\"><Speed Direction=\"forwards\">40</Speed></Loco>",
           "<Loco Address=\"7\" Protocol=\"D2\"><Speed Direction=\"forwards\" "
           "Base=\"126\">40</Speed></Loco>"},
          {"<Loco Address=\"7\" Protocol=\"D2\"><Speed>41</Speed></Loco>",
           "<Loco Address=\"7\" Protocol=\"D2\"><Speed Base=\"126\">41</Speed></Loco>"}},
         "<Loco Address=\"7\" Protocol=\"D2\"/>",
         "<Loco Address=\"7\" Protocol=\"D2\"><Speed Base=\"126\">41</Speed></Loco>"},
        {"no speed: the direction stays",
         {{"<Loco Address=\"8\" Protocol=\"D2\"><Speed Direction=\"forwards\">40</Speed></Loco>",
           "<Loco Address=\"8\" Protocol=\"D2\"><Speed Direction=\"forwards\" "
           "Base=\"126\">40</Speed></Loco>"},
          {"<Loco Address=\"8\" Protocol=\"D2\"><ToggleImpulse>1</ToggleImpulse></Loco>",
           "<Loco Address=\"8\" Protocol=\"D2\"><ToggleImpulse>1</ToggleImpulse></Loco>"}},
         "<Loco Address=\"8\" Protocol=\"D2\"/>",
         "<Loco Address=\"8\" Protocol=\"D2\"><Speed Direction=\"forwards\" Base=\"126\">40</Speed>"
         "<ToggleImpulse>1</ToggleImpulse></Loco>"},
        {"functions at or above the count are ignored",
         {{"<Loco Address=\"12\" Protocol=\"M2\"><Function Id=\"5\">1</Function><Function "
           "Id=\"2\">1</Function></Loco>",
           "<Loco Address=\"12\" Protocol=\"M2\"><Function Id=\"2\">1</Function></Loco>"},
          {"<Loco Address=\"12\" Protocol=\"M2\"><Function Id=\"5\">1</Function></Loco>", ""}},
         "<Loco Address=\"12\" Protocol=\"M2\"/>",
         "<Loco Address=\"12\" Protocol=\"M2\"><Function Id=\"2\">1</Function></Loco>"},
        {"D1 then D2: a fresh state, everything reported",
         {{"<Loco Address=\"3\" Protocol=\"D1\"><Speed Direction=\"forwards\">20</Speed>"
           "<EmergencyStop>1</EmergencyStop><Function Id=\"1\">1</Function></Loco>",
           "<Loco Address=\"3\" Protocol=\"D1\"><Speed Direction=\"forwards\" Base=\"28\">20</Speed>"
           "<EmergencyStop>1</EmergencyStop><Function Id=\"1\">1</Function></Loco>"},
          {"<Loco Address=\"3\" Protocol=\"D2\"><Speed Direction=\"forwards\" Base=\"126\">20</Speed>"
           "<EmergencyStop>1</EmergencyStop><Function Id=\"1\">1</Function></Loco>",
           "<Loco Address=\"3\" Protocol=\"D2\"><Speed Direction=\"forwards\" Base=\"126\">20</Speed>"
           "<EmergencyStop>1</EmergencyStop><Function Id=\"1\">1</Function></Loco>"}},
         "<Loco Address=\"3\" Protocol=\"D1\"/>",
         "<Loco Address=\"3\" Protocol=\"D1\"/>"},
        {"keys 13 and 013 apart",
         {{"<Loco Address=\"3\" Protocol=\"D1\"><Speed>9</Speed></Loco>",
           "<Loco Address=\"3\" Protocol=\"D1\"><Speed Base=\"28\">9</Speed></Loco>"},
          {"<Loco Address=\"13\" Protocol=\"M2\"><Speed>9</Speed></Loco>",
           "<Loco Address=\"13\" Protocol=\"M2\"><Speed Base=\"14\">9</Speed></Loco>"},
          {"<Loco Address=\"3\" Protocol=\"D1\"><Speed>9</Speed></Loco>", ""}},
         "<Loco Address=\"13\" Protocol=\"M2\"/>",
         "<Loco Address=\"13\" Protocol=\"M2\"><Speed Base=\"14\">9</Speed></Loco>"},
        {"26 leaves the stored state as it was",
         {{"<Loco Address=\"9\" Protocol=\"M2\"><Speed Direction=\"forwards\">10</Speed></Loco>",
           "<Loco Address=\"9\" Protocol=\"M2\"><Speed Direction=\"forwards\" Base=\"14\">10</Speed></Loco>"},
          {"<Loco Address=\"9\" Protocol=\"M2\"><Speed Direction=\"rearwards\">15</Speed></Loco>",
           "error 26"}},
         "<Loco Address=\"9\" Protocol=\"M2\"/>",
         "<Loco Address=\"9\" Protocol=\"M2\"><Speed Direction=\"forwards\" Base=\"14\">10</Speed></Loco>"},
    };
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The station stays started across cases; only the stored locomotives are reset.
        station.getLocoMemory().clear();
        for (const MergeStep& step : c.steps) {
            SCOPED_TRACE(step.request);
            std::vector<std::string> answer = set(step.request);
            // A step that expects an error compares the answer's first line, which holds the error
            // text; other steps compare the event line.
            if (std::string(step.event).rfind("error", 0) == 0) {
                EXPECT_EQ(step.event, answer[0]);
            } else {
                EXPECT_EQ(step.event, answer[1]);
            }
        }
        // An empty query means the case checks only the events.
        if (*c.query != '\0') {
            EXPECT_EQ(c.stored, query(c.query));
        }
    }
}

TEST_F(LocoMergeTest, InactiveStationRefusesWithoutTouchingTheState) {
    station.stopSystem();
    // A stopped station refuses the Set with message 64.
    EXPECT_EQ("error 64", set("<Loco Address=\"3\"><Speed>1</Speed></Loco>")[0]);
    station.startSystem();
    // No protocol named: the default M2 is put into the request and so into the answer.
    EXPECT_EQ(
        (std::vector<std::string>{"<Loco Address=\"3\" Protocol=\"M2\"><Speed Base=\"14\">1</Speed></Loco>",
                                  "<Loco Address=\"3\" Protocol=\"M2\"><Speed Base=\"14\">1</Speed></Loco>"}),
        set("<Loco Address=\"3\"><Speed>1</Speed></Loco>"));
    // A start forgets every locomotive.
    station.startSystem();
    // The query also names no protocol and gets M2 filled in; an answer with no speed shows the
    // earlier speed 1 was not kept across the restart.
    EXPECT_EQ("<Loco Address=\"3\" Protocol=\"M2\"/>", query("<Loco Address=\"3\"/>"));
}

} // namespace
