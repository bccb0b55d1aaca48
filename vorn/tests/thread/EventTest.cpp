/*
 * Checks Event. In auto-reset mode, notify sets a signal that one wait consumes; in manual mode
 * the signal stays until reset. The tests cover both modes through step strings, copies that share
 * one state, waking across threads, timeouts, thread interrupts, and a poll descriptor that is
 * readable while the event is signalled. Several tests interrupt the test thread itself, so the
 * fixture clears that flag after each test to keep it out of later tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "vorn/platform/WaitObject.h"
#include "vorn/tests/thread/ThreadTestSupport.h"
#include "vorn/thread/Event.h"
#include "vorn/thread/InterruptException.h"
#include "vorn/thread/Thread.h"

namespace vorn {
namespace {

using test::safetyNetMs;

class EventTest : public ::testing::Test {
protected:
    void TearDown() override { Thread::clearInterrupt(); }
};

// A sequence of operations on one event: 'n' notify, 'r' reset, 't' wait(0) returns true,
// 'f' wait(0) returns false.
struct SequenceCase {
    const char* name;
    bool autoReset;
    bool initialState;
    std::string steps;
};

// "nntf": two notifies before one wait give a single signal, which that wait consumes.
TEST_F(EventTest, ResetModesAndInitialStates) {
    const std::vector<SequenceCase> cases = {
        {"auto, not signalled", true, false, "fntf"},
        {"auto, signalled", true, true, "tf"},
        {"auto, two notifies count once", true, false, "nntf"},
        {"auto, reset clears the signal", true, false, "nrf"},
        {"auto, signalled then reset", true, true, "rfntf"},
        {"manual, not signalled", false, false, "fnttrf"},
        {"manual, signalled until reset", false, true, "tttrff"},
        {"manual, notify after reset", false, true, "rfnt"},
    };
    for (const SequenceCase& c : cases) {
        Event event(c.autoReset, c.initialState);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            switch (c.steps[i]) {
            case 'n':
                event.notify();
                break;
            case 'r':
                event.reset();
                break;
            default:
                // Any step other than 'n' or 'r' is a zero-timeout wait; 't' expects true.
                EXPECT_EQ(event.wait(0), c.steps[i] == 't') << c.name << ", step " << i;
            }
        }
    }
}

TEST_F(EventTest, DefaultEventIsAutoResetAndNotSignalled) {
    Event byDefault;
    EXPECT_FALSE(byDefault.wait(0));
    byDefault.notify();
    EXPECT_TRUE(byDefault.wait(0));
    EXPECT_FALSE(byDefault.wait(0));
    Event manual(false);
    manual.notify();
    EXPECT_TRUE(manual.wait(0));
    EXPECT_TRUE(manual.wait(0));
}

// The copy still sees the signal after the original is deleted, so the shared state outlives the
// first object.
TEST_F(EventTest, CopiesShareOneEvent) {
    Event* original = new Event();
    Event copy(*original);
    original->notify();
    delete original;
    EXPECT_TRUE(copy.wait(0));
    EXPECT_FALSE(copy.wait(0));
}

TEST_F(EventTest, WaitEndsWhenAnotherThreadNotifies) {
    Event event;
    bool woken = false;
    Thread waiter(test::runnable([&] { woken = event.wait(); }), Pointer<ThreadGroup>());
    waiter.start();
    // notify may run before or after the waiter blocks. An auto-reset signal stays until consumed,
    // so either order wakes it.
    event.notify();
    // Bounding the join keeps the test from hanging if the wake-up is lost.
    ASSERT_TRUE(waiter.join(safetyNetMs));
    EXPECT_TRUE(woken);
    EXPECT_FALSE(event.wait(0)); // consumed by the waiter
}

TEST_F(EventTest, TimedWaitTimesOutWithoutSignal) {
    Event event;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(event.wait(30));
    // A timed-out wait may not return before its full 30 ms have passed.
    EXPECT_GE(test::millisecondsSince(start), 30.0);
}

// A pending signal is returned before the interrupt is checked. Without a signal, the interrupt
// throws InterruptException with the thread's id, and the flag stays set, so it must be cleared
// before wait(0) can return false.
TEST_F(EventTest, SignalWinsOverPendingInterruptAndInterruptStays) {
    Thread::currentThread().interrupt();
    Event event;
    event.notify();
    EXPECT_TRUE(event.wait(0));
    try {
        event.wait(0);
        FAIL() << "no InterruptException";
    } catch (const InterruptException& e) {
        EXPECT_EQ(e.getThreadId(), Thread::currentThread().getId());
    }
    EXPECT_TRUE(Thread::isCurrentInterrupted());
    Thread::clearInterrupt();
    EXPECT_FALSE(event.wait(0));
}

// consumeSignal neither throws nor clears anything on a pending interrupt. A manual event stays
// signalled through repeated calls.
TEST_F(EventTest, ConsumeSignalIgnoresTheInterrupt) {
    Thread::currentThread().interrupt();
    Event automatic;
    EXPECT_FALSE(automatic.consumeSignal());
    automatic.notify();
    EXPECT_TRUE(automatic.consumeSignal());
    EXPECT_FALSE(automatic.consumeSignal());
    Event manual(false, true);
    EXPECT_TRUE(manual.consumeSignal());
    EXPECT_TRUE(manual.consumeSignal());
}

// A plain std::thread also gets a Thread with a nonzero id from currentThread, and interrupting it
// makes a wait throw with that same id.
TEST_F(EventTest, WaitOnAThreadTheLibraryDidNotStart) {
    Event event(false, true);
    Event never;
    bool signalled = false;
    uint32_t interruptedId = 0;
    uint32_t ownId = 0;
    std::thread([&] {
        signalled = event.wait(0);
        Thread self = Thread::currentThread();
        ownId = self.getId();
        self.interrupt();
        try {
            never.wait(safetyNetMs);
        } catch (const InterruptException& e) {
            interruptedId = e.getThreadId();
        }
    }).join();
    EXPECT_TRUE(signalled);
    EXPECT_NE(ownId, 0u);
    EXPECT_EQ(interruptedId, ownId);
}

TEST_F(EventTest, PollDescriptorIsReadableExactlyWhileSignalled) {
    Event event;
    int descriptor = event.getPollDescriptor();
    EXPECT_EQ(event.getPollDescriptor(), descriptor);
    EXPECT_FALSE(platform::waitReadable(descriptor, 0));

    // A poll blocked on the descriptor ends when another thread notifies, not before.
    test::Latch polling;
    bool readable = false;
    bool readableEarly = true;
    std::thread poller([&] {
        // The first poll must time out before notify. The latch opens only after it, so notify
        // cannot make it readable early.
        readableEarly = platform::waitReadable(descriptor, 50);
        polling.open();
        readable = platform::waitReadable(descriptor, static_cast<int>(safetyNetMs));
    });
    ASSERT_TRUE(polling.await());
    event.notify();
    poller.join();
    EXPECT_FALSE(readableEarly);
    EXPECT_TRUE(readable);

    // Consuming the auto-reset signal makes it unreadable again; a manual event stays readable.
    EXPECT_TRUE(event.consumeSignal());
    EXPECT_FALSE(platform::waitReadable(descriptor, 0));
    event.notify();
    // wait(0) consumes the auto-reset signal just as consumeSignal does, leaving the descriptor
    // unreadable.
    EXPECT_TRUE(event.wait(0));
    EXPECT_FALSE(platform::waitReadable(descriptor, 0));

    Event manual(false, true);
    int manualDescriptor = manual.getPollDescriptor();
    EXPECT_TRUE(platform::waitReadable(manualDescriptor, 0));
    EXPECT_TRUE(manual.wait(0));
    EXPECT_TRUE(platform::waitReadable(manualDescriptor, 0));
    manual.reset();
    EXPECT_FALSE(platform::waitReadable(manualDescriptor, 0));
}

} // namespace
} // namespace vorn
