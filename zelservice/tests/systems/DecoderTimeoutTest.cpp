#include "zelservice/systems/DecoderTimeoutManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/FakeStation.h"
#include "tests/support/Latch.h"
#include "vorn/thread/Synchronizer.h"
#include "vorn/thread/Thread.h"
#include "zelservice/vocabulary/DecoderDto.h"

namespace {

vorn::Pointer<DecoderProtocol> protocol(const char* id) {
    return vorn::DynamicPointer<DecoderProtocol>(new DecoderProtocol(id));
}

std::string switchOff(unsigned int address, const char* protocolId, unsigned int port) {
    return "<Event System=\"1\"><Decoder Address=\"" + std::to_string(address) + "\" Protocol=\"" +
           protocolId + "\" Port=\"" + std::to_string(port) + "\">0</Decoder></Event>";
}

// A running station with a listener. Every timer thread belongs to the library's default group, so
// the group tells how many there are and lets a test wait until every one has run its course.
class DecoderTimeoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        vorn::Thread::init();
        console = ConsoleCapture::install();
        station = vorn::DynamicPointer<FakeStation>(new FakeStation(1));
        station->saveDecoderStates = false;
        station->startSystem();
        listener = vorn::DynamicPointer<CapturingListener>(new CapturingListener());
        station->addListener(vorn::Pointer<DigitalSystemListener>(listener));
    }

    void TearDown() override {
        station.setNull();
        // The station waited for every timer thread on its way out.
        EXPECT_EQ(0u, timerThreads());
        vorn::Thread::clean();
        ConsoleCapture::uninstall();
    }

    vorn::Pointer<ResponseDto> set(const std::string& line) {
        return station->execute(ZelServiceInterface::SET, requestOf(line));
    }

    static uint32_t timerThreads() { return vorn::Thread::pDefaultThreadGroup->size(); }
    // true once every timer thread has ended: every switch-off has fired or been dropped. A cancelled
    // timer must end at once, so the time-out is only a safety net. The group's join has none of its
    // own, so it runs on a helper thread that is left behind should it never return.
    static bool awaitTimerThreads() {
        std::shared_ptr<Latch> ended = std::make_shared<Latch>();
        std::thread waiter([ended] {
            vorn::Thread::pDefaultThreadGroup->join();
            ended->open();
        });
        if (!ended->wait()) {
            waiter.detach();
            return false;
        }
        waiter.join();
        return true;
    }

    // The stored port and level as "port level".
    std::string stored(unsigned int address, const char* protocolId) {
        vorn::Synchronizer lock(station->getCommandLock());
        vorn::Pointer<DecoderDto> decoder =
            station->getDecoderMemory().getDecoder(address, protocol(protocolId), false);
        return std::to_string(*decoder->getPort()) + " " + std::to_string(*decoder->getLevel());
    }

    vorn::Pointer<RunnableTimer> pendingTimer(unsigned int address, const char* protocolId) {
        vorn::Synchronizer lock(station->getCommandLock());
        return station->getTimeoutManager().getTimer(
            vorn::DynamicPointer<DecoderDto>(new DecoderDto(address, protocol(protocolId))));
    }

    vorn::Pointer<ConsoleCapture> console;
    vorn::Pointer<FakeStation> station;
    vorn::Pointer<CapturingListener> listener;
};

TEST_F(DecoderTimeoutTest, SwitchesTheOutputOffAfterItsTimeoutAndTellsEveryone) {
    set("<Decoder Address=\"5\" Protocol=\"M\" Port=\"0\">1</Decoder>");
    vorn::Pointer<ResponseDto> answer =
        set("<Decoder Address=\"6\" Protocol=\"M\" Port=\"1\" Timeout=\"500\">1</Decoder>");
    // The group's switch-off came before the answer.
    ASSERT_FALSE(listener->getLines().empty());
    EXPECT_EQ(switchOff(5, "M", 0), listener->getLines()[0]);
    EXPECT_EQ("<Decoder Address=\"6\" Protocol=\"M\" Port=\"1\" Timeout=\"500\">1</Decoder>",
              lineOf(answer->getContentDto()));

    ASSERT_TRUE(listener->awaitCount(2));
    EXPECT_EQ(switchOff(6, "M", 1), listener->getLines()[1]);
    EXPECT_EQ("1 0", stored(6, "M"));
    EXPECT_EQ("Decoder M 6 1 0", station->getTrack().back());
    // The switch-off removed its own timer.
    EXPECT_TRUE(pendingTimer(6, "M").isNull());
    ASSERT_TRUE(awaitTimerThreads());
    EXPECT_EQ(2u, listener->getLines().size());
}

// A Set that switches the output on again must come after the switch-off's event, never between
// the switch-off and its event.
TEST_F(DecoderTimeoutTest, TheSwitchOffEventGoesOutWhileTheCommandLockIsHeld) {
    bool lockFree = true;
    listener->onEvent = [&](const std::string&) {
        std::thread probe([&] {
            lockFree = station->getCommandLock().tryLock();
            if (lockFree) {
                station->getCommandLock().unlock();
            }
        });
        probe.join();
    };
    set("<Decoder Address=\"6\" Protocol=\"M\" Port=\"1\" Timeout=\"1\">1</Decoder>");
    ASSERT_TRUE(listener->awaitCount(1));
    ASSERT_TRUE(awaitTimerThreads());
    EXPECT_FALSE(lockFree);
}

TEST_F(DecoderTimeoutTest, StartsNoTimerWithoutSomethingToSwitchOff) {
    const char* requests[] = {
        "<Decoder Address=\"6\" Protocol=\"M\" Port=\"1\" Timeout=\"0\">1</Decoder>",
        "<Decoder Address=\"6\" Protocol=\"M\" Port=\"1\">1</Decoder>",
        "<Decoder Address=\"6\" Protocol=\"M\" Port=\"1\" Timeout=\"50\">0</Decoder>",
    };
    for (const char* request : requests) {
        SCOPED_TRACE(request);
        set(request);
        EXPECT_TRUE(pendingTimer(6, "M").isNull());
        EXPECT_EQ(0u, timerThreads());
    }
}

TEST_F(DecoderTimeoutTest, ALaterSetWithoutTimeoutCancelsTheSwitchOff) {
    // Far beyond the safety net: the cancelled timer has to end at once.
    set("<Decoder Address=\"6\" Protocol=\"M\" Port=\"1\" Timeout=\"600000\">1</Decoder>");
    set("<Decoder Address=\"6\" Protocol=\"M\" Port=\"0\">1</Decoder>");
    ASSERT_TRUE(awaitTimerThreads());
    EXPECT_TRUE(listener->getLines().empty());
    EXPECT_EQ("0 1", stored(6, "M"));
}

TEST_F(DecoderTimeoutTest, ALaterSetWithItsOwnTimeoutSwitchesOffOnlyItsPort) {
    set("<Decoder Address=\"6\" Protocol=\"M\" Port=\"1\" Timeout=\"600000\">1</Decoder>");
    set("<Decoder Address=\"6\" Protocol=\"M\" Port=\"0\" Timeout=\"50\">1</Decoder>");
    ASSERT_TRUE(listener->awaitCount(1));
    ASSERT_TRUE(awaitTimerThreads());
    EXPECT_EQ(std::vector<std::string>{switchOff(6, "M", 0)}, listener->getLines());
    EXPECT_EQ("0 0", stored(6, "M"));
}

TEST_F(DecoderTimeoutTest, TheSameAddressUnderMAndDHasTwoTimers) {
    set("<Decoder Address=\"5\" Protocol=\"M\" Port=\"0\" Timeout=\"30\">1</Decoder>");
    set("<Decoder Address=\"5\" Protocol=\"D\" Port=\"1\" Timeout=\"30\">1</Decoder>");
    ASSERT_TRUE(listener->awaitCount(2));
    std::vector<std::string> lines = listener->getLines();
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ((std::vector<std::string>{switchOff(5, "D", 1), switchOff(5, "M", 0)}), lines);
    EXPECT_EQ("0 0", stored(5, "M"));
    EXPECT_EQ("1 0", stored(5, "D"));
}

TEST_F(DecoderTimeoutTest, AStoppedStationRefusesTheSwitchOff) {
    set("<Decoder Address=\"6\" Protocol=\"M\" Port=\"1\" Timeout=\"50\">1</Decoder>");
    station->stopSystem();
    ASSERT_TRUE(awaitTimerThreads());
    EXPECT_TRUE(listener->getLines().empty());
    EXPECT_EQ("1 1", stored(6, "M"));
    EXPECT_EQ(1u, station->getTrack().size());
    // The spent timer stays until the next Set for the address.
    EXPECT_FALSE(pendingTimer(6, "M").isNull());
    station->startSystem();
    set("<Decoder Address=\"6\" Protocol=\"M\" Port=\"1\">0</Decoder>");
    EXPECT_TRUE(pendingTimer(6, "M").isNull());
}

// The delay runs out while the command lock is held, as by a Set in progress; a Set for the same
// address then comes: it must not wait for the timer thread (which waits for the lock), and it
// overtakes the switch-off.
TEST_F(DecoderTimeoutTest, ASwitchOffThatFallsDueDuringASetForItsAddressIsDropped) {
    {
        vorn::Synchronizer command(station->getCommandLock());
        set("<Decoder Address=\"6\" Protocol=\"M\" Port=\"1\" Timeout=\"1\">1</Decoder>");
        vorn::Pointer<RunnableTimer> due = pendingTimer(6, "M");
        ASSERT_FALSE(due.isNull());
        std::chrono::steady_clock::time_point deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!due->hasBegun() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(due->hasBegun());
        set("<Decoder Address=\"6\" Protocol=\"M\" Port=\"0\">1</Decoder>");
    }
    ASSERT_TRUE(awaitTimerThreads());
    EXPECT_TRUE(listener->getLines().empty());
    EXPECT_EQ("0 1", stored(6, "M"));
    EXPECT_EQ(2u, station->getTrack().size());
}

TEST_F(DecoderTimeoutTest, TheTimerThreadRunsAtThePriorityOfTheRequester) {
    vorn::Thread::Priority seen = vorn::Thread::IDLE;
    station->onDecoderSet = [&](vorn::Pointer<DecoderDto> request) {
        if (*request->getLevel() == 0) {
            seen = vorn::Thread::currentThread().getPriority();
        }
    };
    vorn::Thread::currentThread().setPriority(vorn::Thread::ABOVE_NORMAL);
    set("<Decoder Address=\"6\" Protocol=\"M\" Port=\"1\" Timeout=\"1\">1</Decoder>");
    vorn::Thread::currentThread().setPriority(vorn::Thread::NORMAL);
    ASSERT_TRUE(listener->awaitCount(1));
    ASSERT_TRUE(awaitTimerThreads());
    EXPECT_EQ(vorn::Thread::ABOVE_NORMAL, seen);
}

// Releasing the station while one switch-off runs (held inside its event) and others wait: the
// station cancels the waiting ones and lets the running one finish before it goes. ASan watches.
TEST_F(DecoderTimeoutTest, ReleasingTheStationCancelsPendingTimersAndWaitsForRunningOnes) {
    Latch running;
    Latch release;
    listener->onEvent = [&](const std::string& line) {
        if (line == switchOff(2, "M", 1)) {
            running.open();
            release.wait();
        }
    };
    // One address per group, so that no Set switches another one off.
    for (unsigned int address = 1; address < 40; address += 4) {
        set("<Decoder Address=\"" + std::to_string(address) +
            "\" Protocol=\"D\" Port=\"0\" Timeout=\"60000\">1</Decoder>");
    }
    // Last: once due, its job holds the command lock until released.
    set("<Decoder Address=\"2\" Protocol=\"M\" Port=\"1\" Timeout=\"1\">1</Decoder>");
    ASSERT_TRUE(running.wait());

    vorn::Pointer<FakeStation> doomed = station;
    station.setNull();
    Latch destroying;
    std::thread destroyer([&] {
        destroying.open();
        doomed.setNull();
    });
    ASSERT_TRUE(destroying.wait());
    release.open();
    destroyer.join();

    EXPECT_EQ(0u, timerThreads());
    EXPECT_EQ(std::vector<std::string>{switchOff(2, "M", 1)}, listener->getLines());
}

} // namespace
