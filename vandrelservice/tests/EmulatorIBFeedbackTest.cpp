// The Intellibox feedback commands: module numbers over all busses, the module reads, the report of
// changed modules, the contacts the emulation follows, and contact changes racing the polls.

#include "vandrelservice/EmulatorIB.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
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
