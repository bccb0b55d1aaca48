// The Intellibox feedback commands: module numbers over all busses, the module reads, the report of
// changed modules, the contacts the emulation follows, and contact changes racing the polls.

#include "vandrelservice/EmulatorIB.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "EmulatorIBRig.h"

namespace {

using emu::IBRig;
using emu::Lines;
using emu::stationWith;
using vorn::Pointer;

std::string contact(const std::string& bus, unsigned int address, unsigned int value) {
    return "<Feedback Bus=\"" + bus + "\" Address=\"" + std::to_string(address) + "\">" +
           std::to_string(value) + "</Feedback>";
}

// left 16, middle 32, right 48: modules 0 to 5.
std::vector<FakeZelServer::FakeSystem> wide() {
    return {stationWith({{"left", 16}, {"middle", 32}, {"right", 48}})};
}

TEST(EmulatorIBFeedbackTest, ModuleNumbersRunOverAllBusses) {
    IBRig rig(emu::allGroups, wide());
    Pointer<zel_client::FunctionGroupFeedback> group =
        rig.client.service->getDigitalSystem(1)->getFunctionGroupFeedback();
    const struct {
        const char* bus;
        unsigned int address;
        unsigned int module;
    } cases[] = {{"left", 1, 0},    {"left", 16, 0}, {"middle", 1, 1}, {"middle", 16, 1},
                 {"middle", 17, 2}, {"right", 1, 3}, {"right", 48, 5}};
    for (const auto& c : cases) {
        Pointer<zel_client::Feedback> feedback = group->getFeedback(group->getFeedbackBus(c.bus), c.address);
        EXPECT_EQ(c.module, rig.ib->findModulNumberForFeedback(feedback)) << c.bus << " " << c.address;
    }
}

TEST(EmulatorIBFeedbackTest, SensorReadsOneModule) {
    IBRig rig(emu::allGroups, {emu::station(1)}, false);
    rig.layout.setContact("left", 1, 1);
    rig.layout.setContact("left", 16, 1);
    rig.layout.setContact("middle", 32, 1);
    rig.start();
    rig.bytes({0x58, 0x98, 0x01});
    EXPECT_EQ("00 80 01", rig.answer());
    rig.bytes({0x58, 0x98, 0x00});
    EXPECT_EQ("02", rig.answer());
    rig.bytes({0x58, 0x98, 0x03, 0x58, 0x98, 0x04});
    EXPECT_EQ("00 00 01 00 00 00", rig.answer());
    // The contacts were read when the emulation started; the reads ask nothing.
    EXPECT_EQ(Lines(), rig.sent());
    // A failed read answers zeros.
    rig.failing->failingModule = 0;
    rig.bytes({0x58, 0x98, 0x01});
    EXPECT_EQ("00 00 00", rig.answer());
}

TEST(EmulatorIBFeedbackTest, ChangedModulesAreReportedOnce) {
    IBRig rig(emu::allGroups, wide());
    rig.event(contact("middle", 1, 1));
    rig.bytes({0x58, 0xCB});
    EXPECT_EQ("02 80 00 00", rig.answer());

    rig.event(contact("left", 2, 1));
    rig.event(contact("right", 1, 1));
    rig.event(contact("right", 16, 1));
    rig.bytes({0x58, 0xCB});
    EXPECT_EQ("01 40 00 04 80 01 00", rig.answer());
    rig.bytes({0x58, 0xCB});
    EXPECT_EQ("00", rig.answer());

    // A change back to 0 is a change too.
    rig.event(contact("left", 2, 0));
    rig.bytes({0x58, 0xCB});
    EXPECT_EQ("01 00 00 00", rig.answer());
}

// A contact that changes and changes back between two polls: the report gives the peak, so that the
// program sees the pulse, and the next one the present state, so that it does not keep the peak. Events
// are on the left bus (module 0: contact 1 is 80 00, contact 2 is 40 00) unless they name the middle
// bus (module 1); "during" events come while the first poll's report reads the modules.
TEST(EmulatorIBFeedbackTest, AShortPulseIsReportedAndThenItsEnd) {
    const std::vector<int> xEvent = {0x58, 0xC8};
    const std::vector<int> xEvtSen = {0x58, 0xCB};
    struct Poll {
        std::vector<int> bytes;
        std::string answer;
    };
    struct Case {
        const char* name;
        // Bytes and events before, their polls settled unseen.
        std::vector<int> setup;
        std::vector<std::string> before;
        std::vector<std::string> between;
        std::vector<std::string> during;
        std::vector<Poll> polls;
    };
    const std::vector<Case> cases = {
        {"a pulse, then its end",
         {},
         {},
         {contact("left", 1, 1), contact("left", 1, 0)},
         {},
         {{xEvent, "04"},
          {xEvtSen, "01 80 00 00"},
          {xEvent, "04"},
          {xEvtSen, "01 00 00 00"},
          {xEvent, "00"}}},
        {"two pulses are one",
         {},
         {},
         {contact("left", 1, 1), contact("left", 1, 0), contact("left", 1, 1), contact("left", 1, 0)},
         {},
         {{xEvtSen, "01 80 00 00"}, {xEvtSen, "01 00 00 00"}, {xEvent, "00"}}},
        {"an occupation is reported once",
         {},
         {},
         {contact("left", 1, 1)},
         {},
         {{xEvent, "04"}, {xEvtSen, "01 80 00 00"}, {xEvent, "00"}, {xEvtSen, "00"}}},
        {"a pulse beside an occupied contact",
         {},
         {contact("left", 2, 1)},
         {contact("left", 1, 1), contact("left", 1, 0)},
         {},
         {{xEvtSen, "01 C0 00 00"}, {xEvtSen, "01 40 00 00"}, {xEvent, "00"}}},
        {"a pulse and a change of another module",
         {},
         {},
         {contact("left", 1, 1), contact("left", 1, 0), contact("middle", 1, 1)},
         {},
         {{xEvtSen, "01 80 00 02 80 00 00"}, {xEvtSen, "01 00 00 00"}, {xEvent, "00"}}},
        {"a gap in an occupation is not seen",
         {},
         {contact("left", 1, 1)},
         {contact("left", 1, 0), contact("left", 1, 1)},
         {},
         {{xEvtSen, "01 80 00 00"}, {xEvent, "00"}}},
        {"a read of the module took the peak first",
         {},
         {},
         {contact("left", 1, 1), contact("left", 1, 0)},
         {},
         {{{0x58, 0x98, 0x01}, "00 80 00"}, {xEvtSen, "01 00 00 00"}, {xEvent, "00"}}},
        {"without the automatic reset only the present state",
         {0x80},
         {},
         {contact("left", 1, 1), contact("left", 1, 0)},
         {},
         {{xEvent, "04"}, {xEvtSen, "01 00 00 00"}, {xEvent, "00"}}},
        {"the pulse's contact occupied again during the report",
         {},
         {},
         {contact("left", 1, 1), contact("left", 1, 0)},
         {contact("left", 1, 1)},
         {{xEvtSen, "01 80 00 00"}, {xEvtSen, "01 80 00 00"}, {xEvent, "00"}}},
        {"an occupied contact freed during the report",
         {},
         {},
         {contact("left", 1, 1)},
         {contact("left", 1, 0)},
         {{xEvtSen, "01 80 00 00"}, {xEvtSen, "01 00 00 00"}, {xEvent, "00"}}},
        {"a pulse during the report",
         {},
         {},
         {contact("left", 1, 1)},
         {contact("left", 2, 1), contact("left", 2, 0)},
         {{xEvtSen, "01 80 00 00"}, {xEvtSen, "01 C0 00 00"}, {xEvtSen, "01 80 00 00"}, {xEvent, "00"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IBRig rig;
        rig.bytes(c.setup);
        for (const std::string& event : c.before)
            rig.event(event);
        rig.bytes({0x58, 0xCB, 0x58, 0xCB, 0x58, 0xC8});
        rig.answer();
        for (const std::string& event : c.between)
            rig.event(event);
        bool once = true;
        rig.failing->afterHeldRead = [&](unsigned char) {
            if (!once) return;
            once = false;
            // On the data reader, which the client's event thread never waits for.
            for (const std::string& event : c.during)
                rig.event(event);
        };
        for (const Poll& poll : c.polls) {
            rig.bytes(poll.bytes);
            EXPECT_EQ(poll.answer, rig.answer());
        }
        rig.failing->afterHeldRead = nullptr;
    }
}

// Contacts change while the program polls, also while a report reads the modules and marks one again:
// once the changes stop, the polls come to the present state of every contact and then to rest.
TEST(EmulatorIBFeedbackTest, PollsComeToThePresentStateWhileContactsChangeDuringTheReports) {
    IBRig rig;
    std::mt19937 random(60);
    // Three contacts of module 0 and one of module 1; the words of a module's contacts.
    const struct {
        const char* bus;
        unsigned int address;
        unsigned int module;
        unsigned int bit;
    } contacts[] = {
        {"left", 1, 0, 0x8000}, {"left", 2, 0, 0x4000}, {"left", 16, 0, 0x0001}, {"middle", 3, 1, 0x2000}};
    std::vector<unsigned int> values(4, 0);
    std::map<unsigned int, unsigned int> seen;
    auto poll = [&] {
        rig.bytes({0x58, 0xC8});
        const std::string events = rig.answer();
        if ((std::stoi(events.substr(0, 2), nullptr, 16) & 0x04) == 0) return false;
        rig.bytes({0x58, 0xCB});
        const std::string report = rig.answer();
        std::vector<unsigned int> bytes;
        for (std::size_t i = 0; i + 1 < report.size(); i += 3)
            bytes.push_back(static_cast<unsigned int>(std::stoi(report.substr(i, 2), nullptr, 16)));
        for (std::size_t i = 0; i + 2 < bytes.size() && bytes[i] != 0; i += 3)
            seen[bytes[i] - 1] = bytes[i + 1] << 8 | bytes[i + 2];
        return true;
    };
    const int rounds = 150;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        // Pulses and changes; the last few events of a round race the polls most often.
        std::vector<std::string> events;
        for (int i = 0; i < 12; ++i) {
            const unsigned int which = random() % 4;
            const bool pulse = random() % 2 == 0;
            if (pulse) events.push_back(contact(contacts[which].bus, contacts[which].address, 1));
            values[which] = pulse ? 0 : random() % 2;
            events.push_back(contact(contacts[which].bus, contacts[which].address, values[which]));
        }
        std::atomic<bool> done(false);
        std::thread changes([&] {
            for (const std::string& event : events)
                rig.fake.send(FakeZelServer::event(1, event));
            done = true;
        });
        while (!done)
            poll();
        changes.join();
        rig.mark();
        int polls = 0;
        while (poll() && ++polls < 5) {
        }
        ASSERT_LT(polls, 5) << "the polls do not come to rest";
        std::map<unsigned int, unsigned int> present = {{0, 0}, {1, 0}};
        for (unsigned int i = 0; i < 4; ++i)
            if (values[i] != 0) present[contacts[i].module] |= contacts[i].bit;
        for (const auto& module : present)
            ASSERT_EQ(module.second, seen[module.first]) << "module " << module.first;
    }
}

// A restart of the feedback system (a Restart of any client, the control program's own cold boot) gives
// the system new busses; the contacts followed since the start still count in their own modules.
TEST(EmulatorIBFeedbackTest, ChangesKeepTheirModulesAfterARestartOfTheSystem) {
    const struct {
        const char* name;
        std::function<void(IBRig&)> restart;
    } cases[] = {
        {"restart event", [](IBRig& rig) { rig.event("<Restart/>"); }},
        {"cold boot",
         [](IBRig& rig) { EXPECT_EQ(emu::framed("Cold boot performed."), emu::say(rig, "@@")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Two modules on the left bus.
        IBRig rig(emu::allGroups, {stationWith({{"left", 32}, {"middle", 16}})});
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round == 0 ? "before the restart" : "after the restart");
            rig.event(contact("left", 3, 1));
            rig.bytes({0x58, 0xCB});
            EXPECT_EQ("01 20 00 00", rig.answer());
            rig.event(contact("left", 17, 1));
            rig.bytes({0x58, 0xCB});
            EXPECT_EQ("02 80 00 00", rig.answer());
            rig.event(contact("left", 3, 0));
            rig.event(contact("left", 17, 0));
            rig.bytes({0x58, 0xCB});
            EXPECT_EQ("01 00 00 02 00 00 00", rig.answer());
            c.restart(rig);
            rig.answer();
        }
    }
}

TEST(EmulatorIBFeedbackTest, AFailedReadKeepsTheModulesNotListed) {
    IBRig rig(emu::allGroups, wide());
    rig.event(contact("left", 1, 1));
    rig.event(contact("right", 1, 1));
    rig.event(contact("right", 33, 1));
    rig.failing->failingModule = 3;
    rig.bytes({0x58, 0xCB});
    EXPECT_EQ("01 80 00 00", rig.answer());
    rig.failing->failingModule = -1;
    rig.bytes({0x58, 0xCB});
    EXPECT_EQ("04 80 00 06 80 00 00", rig.answer());
    rig.bytes({0x58, 0xCB});
    EXPECT_EQ("00", rig.answer());
}

TEST(EmulatorIBFeedbackTest, SensOffQueuesEveryOccupiedModule) {
    IBRig rig(emu::allGroups, wide(), false);
    rig.layout.setContact("left", 1, 1);
    rig.layout.setContact("right", 33, 1);
    rig.start();
    rig.bytes({0x58, 0x99});
    EXPECT_EQ("00", rig.answer());
    rig.bytes({0x58, 0xCB});
    EXPECT_EQ("01 80 00 06 80 00 00", rig.answer());

    // With option 8 at 0 nothing is read or queued; 3 groups are two modules.
    rig.bytes({0x58, 0x9D, 0x00, 0x00, 0x58, 0x99, 0x58, 0xCB});
    EXPECT_EQ("00 00 00", rig.answer());
    rig.bytes({0x58, 0x9D, 0x00, 0x03, 0x58, 0x99, 0x58, 0xCB});
    EXPECT_EQ("00 00 01 80 00 00", rig.answer());
}

TEST(EmulatorIBFeedbackTest, BusSettings) {
    IBRig rig;
    const struct {
        std::vector<int> bytes;
        const char* answer;
    } steps[] = {
        {{0x58, 0x9C, 0x00}, "00 3E"},    {{0x58, 0x9C, 0x01}, "00 00"}, {{0x58, 0x9C, 0x02}, "00 00"},
        {{0x58, 0x9D, 0x01, 0x05}, "00"}, {{0x58, 0x9C, 0x01}, "00 05"}, {{0x58, 0x9D, 0x02, 0x07}, "00"},
        {{0x58, 0x9C, 0x02}, "00 07"},    {{0x58, 0x9C, 0x03}, "02"},    {{0x58, 0x9D, 0x03, 0x01}, "02"},
        {{0x58, 0x9E, 0xFF}, "00 00 00"},
    };
    for (const auto& step : steps) {
        rig.bytes(step.bytes);
        EXPECT_EQ(step.answer, rig.answer());
    }
    EXPECT_EQ(7u, rig.ib->getSpecialOption(24));
}

TEST(EmulatorIBFeedbackTest, TheContactsFollowed) {
    {
        SCOPED_TRACE("one bus of 32");
        IBRig rig(emu::allGroups, {stationWith({{"only", 32}})});
        EXPECT_EQ(4u, rig.ib->getFeedbackBytes());
        rig.event(contact("only", 1, 1));
        rig.event(contact("only", 32, 1));
        rig.bytes({0x58, 0xCB});
        EXPECT_EQ("01 80 00 02 00 01 00", rig.answer());
        rig.ib->detach();
        EXPECT_EQ(0u, rig.ib->getFeedbackBytes());
        rig.event(contact("only", 1, 0));
        rig.ib->attach();
        rig.bytes({0x58, 0xC8});
        EXPECT_EQ("00", rig.answer());
    }
    {
        SCOPED_TRACE("more than 496 contacts");
        IBRig rig(emu::allGroups, {stationWith({{"long", 600}})});
        EXPECT_EQ(62u, rig.ib->getFeedbackBytes());
        rig.event(contact("long", 496, 1));
        rig.event(contact("long", 497, 1));
        rig.bytes({0x58, 0xCB});
        EXPECT_EQ("1F 00 01 00", rig.answer());
    }
    {
        SCOPED_TRACE("no Feedback group");
        IBRig rig("<FunctionGroup Type=\"Power\"><SystemId>1</SystemId></FunctionGroup>");
        EXPECT_EQ(0u, rig.ib->getFeedbackBytes());
        rig.bytes({0x58, 0x98, 0x01, 0x58, 0x99, 0x58, 0xCB});
        EXPECT_EQ("00 00 00 00 00", rig.answer());
        EXPECT_EQ(Lines(), rig.sent());
    }
}

TEST(EmulatorIBFeedbackTest, AContactBeyondWholeGroupsIsReleasedToo) {
    IBRig rig(emu::allGroups, {stationWith({{"odd", 33}})});
    // 33 contacts followed, four whole groups.
    EXPECT_EQ(4u, rig.ib->getFeedbackBytes());
    rig.event(contact("odd", 33, 1));
    rig.bytes({0x58, 0xCB});
    EXPECT_EQ("03 80 00 00", rig.answer());
    rig.ib->detach();
    rig.ib.setNull();
    rig.failing.setNull();
    rig.emulator.setNull();
    // The emulation is gone; the contact must not call it (the sanitizer build tells).
    rig.event(contact("odd", 33, 0));
    rig.event(contact("odd", 33, 1));
}

TEST(EmulatorIBFeedbackTest, ChangesRacingThePollsAndResets) {
    IBRig rig;
    const unsigned int rounds = 2000;
    std::atomic<bool> done(false);
    std::thread changes([&] {
        for (unsigned int round = 0; round < rounds; ++round)
            rig.fake.send(FakeZelServer::event(
                1, contact(round % 2 == 0 ? "left" : "middle", 1 + round % 32, (round / 2) % 2)));
        done = true;
    });
    std::thread resets([&] {
        while (!done) {
            rig.ib->notifyBreakTimer();
            std::this_thread::yield();
        }
    });
    while (!done)
        rig.bytes({0x58, 0xC8, 0x58, 0xCB});
    changes.join();
    resets.join();
    rig.mark();
    rig.answer();

    // Changes after the last reset are each listed by a later report, also while the polls go on. The
    // value 2 differs from whatever the contacts hold.
    std::set<std::string> listed;
    std::thread more([&] {
        for (unsigned int address : {1u, 17u})
            rig.fake.send(FakeZelServer::event(1, contact("middle", address, 2)));
        rig.fake.send(FakeZelServer::event(1, contact("left", 5, 2)));
    });
    for (int poll = 0; poll < 20; ++poll)
        rig.bytes({0x58, 0xCB});
    more.join();
    rig.mark();
    rig.bytes({0x58, 0xCB});
    // Three bytes per module, the list ends at 00: the module bytes are those starting a triple.
    std::string stream = rig.answer();
    std::vector<std::string> bytes;
    for (std::size_t i = 0; i + 1 < stream.size(); i += 3)
        bytes.push_back(stream.substr(i, 2));
    for (std::size_t i = 0; i < bytes.size();) {
        if (bytes[i] == "00") {
            ++i;
            continue;
        }
        listed.insert(bytes[i]);
        i += 3;
    }
    EXPECT_EQ((std::set<std::string>{"01", "02", "03"}), listed);
}

} // namespace
