/*
 * Tests Thread, ThreadGroup and interruption. The fixture calls Thread::init before each test. It
 * calls clearInterrupt and Thread::clean afterwards; clean waits for the default group's threads
 * and drops that group, so no thread carries over into the next test. A Thread created without a
 * group argument joins pDefaultThreadGroup and stays counted until its last object goes. Copies of
 * a Thread stand for the same thread, and waits that the interrupt flag ends throw
 * InterruptException until the flag is cleared.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "vorn/core/Exception.h"
#include "vorn/platform/ThreadPlatform.h"
#include "vorn/tests/thread/ThreadTestSupport.h"
#include "vorn/thread/Event.h"
#include "vorn/thread/HighResolutionTimerException.h"
#include "vorn/thread/IllegalThreadStateException.h"
#include "vorn/thread/InterruptException.h"
#include "vorn/thread/Thread.h"
#include "vorn/thread/ThreadGroup.h"

namespace vorn {
namespace {

using test::runnable;
using test::safetyNetMs;

class ThreadTest : public ::testing::Test {
protected:
    void SetUp() override { Thread::init(); }
    void TearDown() override {
        Thread::clearInterrupt();
        Thread::clean();
    }
    // Counts the members of the current default group, which the fixture's init created.
    static uint32_t defaultGroupSize() { return Thread::pDefaultThreadGroup->size(); }
};

// Runs a body that must throw InterruptException; returns the exception's thread id, 0 when none came.
uint32_t interruptedId(const std::function<void()>& body) {
    // The body may return normally, and then 0 is the result.
    try {
        body();
    } catch (const InterruptException& e) {
        return e.getThreadId();
    }
    return 0;
}

TEST_F(ThreadTest, StartTwiceNamesTheThread) {
    Event done;
    Thread thread(runnable([] {}));
    EXPECT_EQ(thread.getState(), Thread::CREATED);
    thread.start();
    try {
        // The thread may still be running or may have finished; either way it has already been
        // started.
        thread.start();
        FAIL() << "second start did not throw";
    } catch (const IllegalThreadStateException& e) {
        std::string suffix = " (Thread-Id:" + std::to_string(thread.getId()) + ")";
        std::string message = e.getMessage();
        // Asserted first so that the substr start index cannot go past the end of the message.
        ASSERT_GE(message.size(), suffix.size());
        EXPECT_EQ(message.substr(message.size() - suffix.size()), suffix);
        EXPECT_EQ(std::string(e.what()), message);
        EXPECT_EQ(e.getThreadId(), thread.getId());
    }
    // A finished thread refuses start as well, not only a running one.
    ASSERT_TRUE(thread.join(safetyNetMs));
    EXPECT_EQ(thread.getState(), Thread::FINISHED);
    EXPECT_THROW(thread.start(), IllegalThreadStateException);
    // The default name is "Thread-Id:" followed by the id, which is also the suffix of the error
    // message above.
    EXPECT_EQ(thread.getName(), "Thread-Id:" + std::to_string(thread.getId()));
}

TEST_F(ThreadTest, UnstartedThreadCountsUntilItsLastObjectGoes) {
    Thread* thread = new Thread(runnable([] {}));
    // The copy shares the original's registration in the group, so the count stays 1 and is not 2.
    Thread* copy = new Thread(*thread);
    EXPECT_EQ(defaultGroupSize(), 1u);
    EXPECT_EQ(thread->getState(), Thread::CREATED);
    // With a time-out of 0, joining an unstarted thread returns false at once.
    EXPECT_FALSE(thread->join(0));
    delete thread;
    // One object is still alive, so the thread stays counted.
    EXPECT_EQ(defaultGroupSize(), 1u);
    delete copy;
    EXPECT_EQ(defaultGroupSize(), 0u);
    Thread::pDefaultThreadGroup->join(); // the group's event is set again and no end is awaited

    // A null group pointer keeps the thread out of every group, so the count stays 0.
    Thread outside(runnable([] {}), Pointer<ThreadGroup>());
    EXPECT_EQ(defaultGroupSize(), 0u);
}

class RecordingListener : public ThreadListener {
public:
    // Records each exception's what() text in the order reported.
    void notifyException(std::exception& e) override { texts.push_back(e.what()); }
    std::vector<std::string> texts;
};

TEST_F(ThreadTest, ExceptionLeavingRunEndsOnlyTheThread) {
    struct Case {
        const char* name;
        std::function<void()> body;
        const char* reported; // the text the listener receives, null when it is not called
    };
    const std::vector<Case> cases = {
        {"library exception", [] { throw Exception("broken"); }, "broken"},
        {"standard exception", [] { throw std::runtime_error("failed"); }, "failed"},
        {"int", [] { throw 42; }, nullptr},
    };
    for (const Case& c : cases) {
        RecordingListener* listener = new RecordingListener();
        // The raw listener pointer is kept so that texts can be read after the thread ends.
        Pointer<ThreadListener> listenerPointer = DynamicPointer<ThreadListener>(listener);
        Thread thread(runnable(c.body));
        thread.setThreadListener(listenerPointer);
        EXPECT_EQ(thread.getThreadListener(), listenerPointer);
        thread.start();
        ASSERT_TRUE(thread.join(safetyNetMs)) << c.name;
        EXPECT_EQ(thread.getState(), Thread::FINISHED) << c.name;
        // The thread left the group when run ended, even though run threw.
        EXPECT_EQ(defaultGroupSize(), 0u) << c.name;
        Thread::pDefaultThreadGroup->join();
        // An int is not a std::exception, so notifyException cannot receive it.
        if (c.reported == nullptr) {
            EXPECT_TRUE(listener->texts.empty()) << c.name;
        } else {
            EXPECT_EQ(listener->texts, std::vector<std::string>{c.reported}) << c.name;
        }
    }
    // Without a listener the exception disappears as well.
    Thread silent(runnable([] { throw std::runtime_error("unheard"); }));
    silent.start();
    // join succeeds, so the thread ended normally even though no listener heard the exception.
    EXPECT_TRUE(silent.join(safetyNetMs));
}

TEST_F(ThreadTest, CurrentThreadIsTheRunningThread) {
    Thread main = Thread::currentThread();
    EXPECT_EQ(main.getState(), Thread::RUNNING);
    // Two separate calls return objects that compare equal, since both stand for the calling
    // thread.
    EXPECT_TRUE(main == Thread::currentThread());
    // The calling thread is already running, so start is refused.
    EXPECT_THROW(main.start(), IllegalThreadStateException);

    Thread* seen = nullptr;
    // Allocated so that the copy, taken inside the running thread, outlives the thread and can be
    // compared after join.
    Thread thread(runnable([&] { seen = new Thread(Thread::currentThread()); }));
    EXPECT_TRUE(thread != main);
    thread.start();
    ASSERT_TRUE(thread.join(safetyNetMs));
    ASSERT_NE(seen, nullptr);
    EXPECT_TRUE(*seen == thread);
    delete seen;
}

TEST_F(ThreadTest, ResumeBeforeSuspendIsKept) {
    Event suspended(false);
    Thread thread(runnable([&] {
        Thread::suspend(); // resumed before: returns at once
        suspended.notify();
        Thread::suspend();
    }));
    thread.resume();
    thread.resume(); // several resumes count as one
    thread.start();
    // After the first suspend has returned, the thread reaches the second suspend.
    ASSERT_TRUE(suspended.wait(safetyNetMs));
    // The second suspend has no resume left, so the thread is still blocked after 20 ms.
    EXPECT_FALSE(thread.join(20));
    thread.resume();
    EXPECT_TRUE(thread.join(safetyNetMs));
}

TEST_F(ThreadTest, InterruptEndsSuspendWithoutException) {
    test::Latch entered;
    bool stillInterrupted = false;
    Thread::State stateAfter = Thread::CREATED;
    Thread thread(runnable([&] {
        entered.open();
        Thread::suspend();
        // suspend returns without throwing and leaves the interrupt flag set.
        stillInterrupted = Thread::isCurrentInterrupted();
        stateAfter = Thread::currentThread().getState();
    }));
    thread.start();
    ASSERT_TRUE(entered.await());
    thread.interrupt();
    ASSERT_TRUE(thread.join(safetyNetMs));
    EXPECT_TRUE(stillInterrupted);
    EXPECT_EQ(stateAfter, Thread::RUNNING);
    // The flag can still be read from outside after the thread has ended.
    EXPECT_TRUE(thread.isInterrupted());
}

// Objects that an interruptible wait can wait for without their ever being signalled.
struct Blockers {
    // Never notified, so any wait on it runs until its time-out.
    Event never;
    // Never started and in no group, so a join on it cannot see the thread end.
    Thread unstarted{runnable([] {}), Pointer<ThreadGroup>()};
    Pointer<ThreadGroup> group = DynamicPointer<ThreadGroup>(new ThreadGroup());
    // Deleting this member removes the group's last member; normalWait for ThreadGroup::join
    // relies on that.
    Thread* member = new Thread(runnable([] {}), group); // unstarted, so the group never empties
    ~Blockers() { delete member; }
};

struct InterruptCase {
    const char* name;
    // Waits for something that does not happen; ms bounds the wait where the operation has a time-out.
    std::function<void(Blockers&, uint32_t ms)> wait;
    // A wait of the same kind that ends normally.
    std::function<void(Blockers&)> normalWait;
};

const std::vector<InterruptCase>& interruptCases() {
    // Built once as a function-local static and shared by every run of the test.
    static const std::vector<InterruptCase> cases = {
        {"Event::wait", [](Blockers& b, uint32_t ms) { b.never.wait(ms); },
         [](Blockers& b) { EXPECT_FALSE(b.never.wait(20)); }},
        {"Thread::join", [](Blockers& b, uint32_t ms) { b.unstarted.join(ms); },
         [](Blockers& b) { EXPECT_FALSE(b.unstarted.join(20)); }},
        {"ThreadGroup::join", [](Blockers& b, uint32_t) { b.group->join(); },
         [](Blockers& b) {
             // Set to nullptr after the delete so that the Blockers destructor deletes nothing a
             // second time.
             delete b.member;
             b.member = nullptr;
             b.group->join();
         }},
        {"sleep", [](Blockers&, uint32_t ms) { Thread::sleep(ms); }, [](Blockers&) { Thread::sleep(20); }},
        {"sleep high resolution", [](Blockers&, uint32_t ms) { Thread::sleep(ms, true); },
         [](Blockers&) { Thread::sleep(20, true); }},
    };
    return cases;
}

TEST_F(ThreadTest, InterruptedWaitsThrowUntilClearInterrupt) {
    for (const InterruptCase& c : interruptCases()) {
        Blockers blockers;
        test::Latch waiting;
        uint32_t firstId = 0, againId = 0, immediateId = 0;
        bool flagSet = false, normalThrew = false;
        // Each wait below gets 10000 ms or 0 ms; only the interrupt can end the first two within
        // the safety net.
        Thread target(runnable([&] {
            // The interrupt may arrive before the wait begins; the flag stays set, so the wait
            // still throws.
            waiting.open();
            firstId = interruptedId([&] { c.wait(blockers, 10000); });
            // Throws again because the first exception did not clear the flag.
            againId = interruptedId([&] { c.wait(blockers, 10000); });
            // A time-out of 0 still reports the pending interrupt and does not simply return.
            immediateId = interruptedId([&] { c.wait(blockers, 0); });
            flagSet = Thread::isCurrentInterrupted();
            Thread::clearInterrupt();
            // After clearInterrupt the same kind of wait ends by its time-out or because its
            // object is signalled.
            normalThrew = interruptedId([&] { c.normalWait(blockers); }) != 0;
        }));
        target.start();
        ASSERT_TRUE(waiting.await()) << c.name;
        target.interrupt();
        ASSERT_TRUE(target.join(safetyNetMs)) << c.name;
        EXPECT_EQ(firstId, target.getId()) << c.name;
        EXPECT_EQ(againId, target.getId()) << c.name;
        EXPECT_EQ(immediateId, target.getId()) << c.name;
        EXPECT_TRUE(flagSet) << c.name;
        EXPECT_FALSE(normalThrew) << c.name;
        // clearInterrupt inside the thread also cleared the flag that the outside sees.
        EXPECT_FALSE(target.isInterrupted()) << c.name;
    }
}

TEST_F(ThreadTest, SignalledObjectWinsOverInterrupt) {
    Pointer<ThreadGroup> group = DynamicPointer<ThreadGroup>(new ThreadGroup());
    Thread ended(runnable([] {}), group);
    ended.start();
    ASSERT_TRUE(ended.join(safetyNetMs));

    Thread::currentThread().interrupt();
    // The thread has already ended, so join reports that even with an interrupt pending, and even
    // with no time-out.
    EXPECT_TRUE(ended.join(0));
    EXPECT_TRUE(ended.join());
    group->join(); // empty, and its last member has ended
    // Sleep has no object to be signalled, so the pending interrupt throws; the flag stays set
    // afterwards, and TearDown clears it.
    EXPECT_NE(interruptedId([] { Thread::sleep(0); }), 0u);
    EXPECT_TRUE(Thread::isCurrentInterrupted());
}

TEST_F(ThreadTest, GroupJoinWaitsForAllMembers) {
    Pointer<ThreadGroup> fresh = DynamicPointer<ThreadGroup>(new ThreadGroup());
    // A group that never had a member returns from join at once.
    fresh->join();

    Pointer<ThreadGroup> group = DynamicPointer<ThreadGroup>(new ThreadGroup());
    Event release(false);
    std::atomic<int> ended{0};
    auto body = [&] {
        release.wait();
        ++ended;
    };
    Thread first(runnable(body), group), second(runnable(body), group);
    EXPECT_EQ(group->size(), 2u);
    first.start();
    second.start();
    release.notify();
    // Waits for both members to end, so ended must already read 2.
    group->join();
    EXPECT_EQ(ended.load(), 2);
    EXPECT_EQ(first.getState(), Thread::FINISHED);
    EXPECT_EQ(second.getState(), Thread::FINISHED);
    EXPECT_EQ(group->size(), 0u);
}

TEST_F(ThreadTest, IdsOfSuccessiveThreadsAreDistinct) {
    std::set<uint32_t> ids;
    for (int i = 0; i < 1000; ++i) {
        uint32_t seen = 0;
        Thread thread(runnable([&] { seen = Thread::currentThread().getId(); }));
        // The id is fixed at construction and is the one the thread later sees as its own.
        uint32_t id = thread.getId();
        thread.start();
        ASSERT_TRUE(thread.join(safetyNetMs));
        ASSERT_EQ(seen, id);
        ids.insert(id);
    }
    // Each thread has ended before the next one starts, yet all 1000 ids are different.
    EXPECT_EQ(ids.size(), 1000u);
}

TEST_F(ThreadTest, CleanJoinsTheDefaultGroup) {
    Event go;
    std::atomic<bool> ended{false};
    Thread thread(runnable([&] {
        go.wait();
        Thread::sleep(20);
        ended = true;
    }));
    thread.start();
    go.notify();
    // Waits for the thread, including its 20 ms sleep, before dropping the default group.
    Thread::clean();
    EXPECT_TRUE(ended.load());
    EXPECT_EQ(thread.getState(), Thread::FINISHED);
    EXPECT_TRUE(Thread::pDefaultThreadGroup.isNull());
    Thread::clean(); // nothing left: returns at once

    Thread::init();
    Pointer<ThreadGroup> first = Thread::pDefaultThreadGroup;
    // Each init makes a new default group and does not reuse the previous one.
    Thread::init();
    Pointer<ThreadGroup> second = Thread::pDefaultThreadGroup;
    EXPECT_NE(first, second);
    Thread member(runnable([] {}));
    // A thread created now joins only the newest group.
    EXPECT_EQ(first->size(), 0u);
    EXPECT_EQ(second->size(), 1u);
}

bool failingCaps(platform::TimerCaps&) {
    return false;
}

TEST_F(ThreadTest, InitWithoutTimerRangeThrowsAndKeepsTheGroup) {
    Thread::clean();
    Pointer<ThreadGroup> before = Thread::pDefaultThreadGroup;
    // setTimerCapsProvider returns the previous provider, which is put back after the failed init.
    platform::TimerCapsProvider previous = platform::setTimerCapsProvider(&failingCaps);
    // init fails when the timer range cannot be read.
    EXPECT_THROW(Thread::init(), HighResolutionTimerException);
    platform::setTimerCapsProvider(previous);
    // The failed init leaves pDefaultThreadGroup as it was after clean.
    EXPECT_EQ(Thread::pDefaultThreadGroup, before);
    Thread::init();
    // With the provider restored, the stored smallest period is the built-in 1.
    EXPECT_EQ(Thread::uSetMinHighResolution, 1u);
}

TEST_F(ThreadTest, PrioritiesAreStoredWhateverTheSystemAllows) {
    Event started;
    Event check;
    Event checked;
    Thread::Priority seenInside = Thread::NORMAL;
    Thread thread(runnable([&] {
        seenInside = Thread::currentThread().getPriority();
        started.notify();
        check.wait();
        Thread::currentThread().setPriority(Thread::LOWEST);
        checked.notify();
    }));
    EXPECT_EQ(thread.getPriority(), Thread::NORMAL);
    // The thread has not started, so the priority is stored and then applied once the thread runs;
    // seenInside shows this.
    thread.setPriority(Thread::TIME_CRITICAL); // before start: applied when the thread runs
    thread.start();
    ASSERT_TRUE(started.wait(safetyNetMs));
    EXPECT_EQ(seenInside, Thread::TIME_CRITICAL);
    thread.setPriority(Thread::HIGHEST);
    EXPECT_EQ(thread.getPriority(), Thread::HIGHEST);
    thread.setPriority(Thread::IDLE);
    EXPECT_EQ(thread.getPriority(), Thread::IDLE);
    check.notify();
    ASSERT_TRUE(checked.wait(safetyNetMs));
    // A change made inside the thread can be read from outside.
    EXPECT_EQ(thread.getPriority(), Thread::LOWEST);
    ASSERT_TRUE(thread.join(safetyNetMs));
    EXPECT_EQ(Thread::currentThread().getPriority(), Thread::NORMAL);
    // Thrown even though the thread has already ended.
    EXPECT_THROW(thread.setPriority(static_cast<Thread::Priority>(3)), NativeException);

    EXPECT_EQ(Thread::getPriorityClass(), Thread::NORMAL_CLASS);
    EXPECT_THROW(Thread::setPriorityClass(static_cast<Thread::PriorityClass>(0x4000)), NativeException);
    // The failed setPriorityClass left the process class unchanged.
    EXPECT_EQ(Thread::getPriorityClass(), Thread::NORMAL_CLASS);
}

TEST_F(ThreadTest, ThreadTheLibraryDidNotStartHasItsOwnContext) {
    Thread* foreign = nullptr;
    std::thread([&] {
        // A thread started with std::thread still gets a Thread object, created when currentThread
        // is first called on it.
        foreign = new Thread(Thread::currentThread());
        EXPECT_EQ(foreign->getState(), Thread::RUNNING);
        EXPECT_EQ(foreign->getPriority(), Thread::NORMAL);
        // Its context has no runnable, since the library did not start this thread.
        EXPECT_TRUE(Thread::getCurrentThreadContext()->runnable.isNull());
    }).join();
    ASSERT_NE(foreign, nullptr);
    EXPECT_TRUE(*foreign != Thread::currentThread());
    // Joining works after the foreign thread has ended, so its end was recorded.
    EXPECT_TRUE(foreign->join(safetyNetMs)); // its context was released when it ended
    delete foreign;
    // Both calls return the same index.
    EXPECT_EQ(Thread::getTlsIndex(), Thread::getTlsIndex());
}

TEST_F(ThreadTest, InterruptStressLosesNoRound) {
    const int rounds = 10000;
    Event ready;
    Event never;
    std::atomic<int> caught{0};
    std::atomic<bool> timedOut{false};
    Thread waiter(runnable([&] {
        // Each round signals ready, then waits on an event that is never notified, until an
        // interrupt ends the wait.
        for (int i = 0; i < rounds; ++i) {
            ready.notify();
            try {
                // A wait that reaches the safety net means an interrupt was lost; that round
                // records timedOut and ends the loop.
                if (!never.wait(safetyNetMs)) {
                    timedOut = true;
                    return;
                }
            } catch (const InterruptException&) {
                ++caught;
                // Cleared after each catch so that the next round's wait ends only by the next
                // interrupt.
                Thread::clearInterrupt();
            }
        }
    }));
    waiter.start();
    for (int i = 0; i < rounds; ++i) {
        ASSERT_TRUE(ready.wait(safetyNetMs)) << "round " << i;
        // The interrupt may arrive before the waiter has entered its wait; the flag stays set, so
        // that round still throws.
        waiter.interrupt();
    }
    ASSERT_TRUE(waiter.join(safetyNetMs));
    EXPECT_FALSE(timedOut.load());
    // Every round ended by an interrupt, so none was lost.
    EXPECT_EQ(caught.load(), rounds);
}

} // namespace
} // namespace vorn
