/*
 * Checks the Timer's scheduling, stopping, restarting, failure handling and destruction against
 * its own timer thread. Most checks record when CountingJob runs start and end, and wait on those
 * records under a mutex and condition variable. Each test builds a Timer, hands it jobs through
 * start, then asserts run counts, run spacing and the timer thread's state. awaitState polls that
 * state because no signal marks the change. SetUp and TearDown bracket every test with
 * Thread::init and Thread::clean, so each Timer must be gone and its thread ended before TearDown
 * joins the default group. Negative checks wait the grace period and expect no further run.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "vorn/core/Exception.h"
#include "vorn/platform/ThreadPlatform.h"
#include "vorn/tests/thread/ThreadTestSupport.h"
#include "vorn/thread/Event.h"
#include "vorn/thread/HighResolutionTimerException.h"
#include "vorn/thread/InterruptException.h"
#include "vorn/thread/Thread.h"
#include "vorn/thread/ThreadListener.h"
#include "vorn/thread/Timer.h"

namespace vorn {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A job that counts its runs and keeps when each one ended; body (optional) runs first.
class CountingJob : public Runnable {
public:
    explicit CountingJob(std::function<void()> work = nullptr) : body(std::move(work)) {}

    // The start time is taken before body and the end time after it, so the two bracket the body's
    // own work. The body runs outside the lock, so a long body never blocks runs() or awaitRuns on
    // the test thread.
    void run() override {
        Clock::time_point started = Clock::now();
        // If body throws, nothing below is recorded, so runs() counts only runs that returned
        // normally; the interrupt test relies on that.
        if (body) body();
        // Both vectors grow together under the lock, so starts[i] and ends[i] belong to the same
        // run and ends.size() is the number of finished runs.
        std::lock_guard<std::mutex> guard(lock);
        starts.push_back(started);
        ends.push_back(Clock::now());
        changed.notify_all();
    }

    int runs() {
        std::lock_guard<std::mutex> guard(lock);
        return static_cast<int>(ends.size());
    }

    // true once the job has run n times; false when that did not happen within the time-out.
    bool awaitRuns(int n, milliseconds timeout = test::safetyNet) {
        std::unique_lock<std::mutex> guard(lock);
        // The predicate is checked before waiting, after each wake-up and at the time-out, so a
        // notify that came before the wait began is not lost.
        return changed.wait_for(guard, timeout, [&] { return static_cast<int>(ends.size()) >= n; });
    }

    // Returns a copy, so the caller can index it while later runs append to the member.
    std::vector<Clock::time_point> startTimes() {
        std::lock_guard<std::mutex> guard(lock);
        return starts;
    }
    std::vector<Clock::time_point> endTimes() {
        std::lock_guard<std::mutex> guard(lock);
        return ends;
    }

private:
    std::function<void()> body;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Clock::time_point> starts;
    std::vector<Clock::time_point> ends;
};

// Wraps a new CountingJob in a DynamicPointer, the form every test hands to Timer::start.
Pointer<CountingJob> countingJob(std::function<void()> body = nullptr) {
    return DynamicPointer<CountingJob>(new CountingJob(std::move(body)));
}

// Keeps each exception the timer thread reports, together with whether it is a vorn Exception and
// whether it is a std::bad_exception, which the throw-42 case expects for a throw that is not a
// std::exception.
class RecordingListener : public ThreadListener {
public:
    void notifyException(std::exception& e) override {
        std::lock_guard<std::mutex> guard(lock);
        messages.push_back(e.what());
        // The dynamic_cast on the address yields null for other types, which turns each type test
        // into a plain bool.
        isVornException.push_back(dynamic_cast<Exception*>(&e) != nullptr);
        isUnknown.push_back(dynamic_cast<std::bad_exception*>(&e) != nullptr);
    }
    std::vector<std::string> getMessages() {
        std::lock_guard<std::mutex> guard(lock);
        return messages;
    }

    std::mutex lock;
    std::vector<std::string> messages;
    std::vector<bool> isVornException;
    std::vector<bool> isUnknown;
};

// Gives fractional milliseconds, so a gap of 99.6 ms fails a check against 100.0 instead of
// rounding up.
double msBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Long enough that a job which should not run would have run by then.
const milliseconds grace{300};

class TimerTest : public ::testing::Test {
protected:
    void SetUp() override { Thread::init(); }
    void TearDown() override {
        // Joins the default group: every timer thread must have ended with its timer.
        Thread::clean();
    }

    // Each Timer is expected to add its thread to this group when it is built, and to remove it
    // again when it is destroyed.
    static uint32_t defaultGroupSize() { return Thread::pDefaultThreadGroup->size(); }

    // The thread's state changes right after the job returns; there is no signal to wait for.
    static bool awaitState(const Thread& thread, Thread::State state) {
        // Polls every millisecond and gives up after safetyNet, so a thread that never reaches the
        // state fails the test instead of hanging it.
        Clock::time_point deadline = Clock::now() + test::safetyNet;
        while (thread.getState() != state) {
            if (Clock::now() > deadline) return false;
            std::this_thread::sleep_for(milliseconds(1));
        }
        return true;
    }
};

TEST_F(TimerTest, OneShotRunsOnceAfterItsDelayThenRests) {
    // The normal and the high-resolution timer must both keep the same one-shot contract.
    for (bool highResolution : {false, true}) {
        Timer timer(highResolution);
        Pointer<CountingJob> job = countingJob();
        Clock::time_point armed = Clock::now();
        timer.start(job, 100);
        ASSERT_TRUE(job->awaitRuns(1));
        // armed is taken before start, so the measured delay can only be longer than the real one;
        // the check is therefore never too lenient.
        EXPECT_GE(msBetween(armed, job->startTimes()[0]), 100.0);
        // After a one-shot run the thread rests in SUSPENDED instead of ending.
        EXPECT_TRUE(awaitState(timer.getTimerThread(), Thread::SUSPENDED));
        // Waiting the 300 ms grace without a second run shows the job was not scheduled again.
        EXPECT_FALSE(job->awaitRuns(2, grace));
    }
}

TEST_F(TimerTest, StartsThatOnlyCancelLeaveANewTimerUnstarted) {
    struct Case {
        const char* name;
        bool nullJob;
        uint32_t delay;
        uint32_t period;
        bool oneShotForm;
    };
    // A zero delay without a period, a zero delay with a zero period, and a null job each act only
    // as a cancel, so the new timer's thread never starts and stays CREATED.
    const Case cases[] = {
        {"start(job, 0)", false, 0, 0, true},
        {"start(job, 0, 0)", false, 0, 0, false},
        {"start(null, 100)", true, 100, 0, true},
        {"start(null, 0, 50)", true, 0, 50, false},
    };
    for (const Case& c : cases) {
        Timer timer(false);
        Pointer<CountingJob> job = countingJob();
        // The job is created even for the null cases, so awaitRuns can still confirm that nothing
        // ran.
        Pointer<Runnable> given = c.nullJob ? Pointer<Runnable>() : Pointer<Runnable>(job);
        if (c.oneShotForm)
            timer.start(given, c.delay);
        else
            timer.start(given, c.delay, c.period);
        EXPECT_EQ(timer.getTimerThread().getState(), Thread::CREATED) << c.name;
        EXPECT_FALSE(job->awaitRuns(1, milliseconds(150))) << c.name;
    }
}

TEST_F(TimerTest, PeriodicRunsAreSpacedFromTheEndOfTheRunBefore) {
    Timer timer(false);
    // With a 10 ms body and a 50 ms period, starts must be at least 60 ms apart, because each wait
    // is counted from the end of the run before it; a schedule counted from starts would fail.
    Pointer<CountingJob> job = countingJob([] { std::this_thread::sleep_for(milliseconds(10)); });
    Clock::time_point armed = Clock::now();
    // A zero delay with a nonzero period still waits one period before the first run, as the first
    // check expects.
    timer.start(job, 0, 50);
    ASSERT_TRUE(job->awaitRuns(4));
    timer.stop();
    std::vector<Clock::time_point> starts = job->startTimes();
    std::vector<Clock::time_point> ends = job->endTimes();
    EXPECT_GE(msBetween(armed, starts[0]), 50.0);
    for (size_t i = 1; i < 4; ++i)
        EXPECT_GE(msBetween(ends[i - 1], starts[i]), 50.0) << "run " << i;
    EXPECT_TRUE(awaitState(timer.getTimerThread(), Thread::SUSPENDED));
}

TEST_F(TimerTest, DelayThenPeriod) {
    Timer timer(false);
    Pointer<CountingJob> job = countingJob();
    Clock::time_point armed = Clock::now();
    timer.start(job, 80, 20);
    ASSERT_TRUE(job->awaitRuns(3));
    timer.stop();
    std::vector<Clock::time_point> starts = job->startTimes();
    std::vector<Clock::time_point> ends = job->endTimes();
    // The first run waits the 80 ms delay and the second waits the 20 ms period after the first
    // run ended.
    EXPECT_GE(msBetween(armed, starts[0]), 80.0);
    EXPECT_GE(msBetween(ends[0], starts[1]), 20.0);
}

// Also when the thread has not yet woken up for the start that the stop cancels.
TEST_F(TimerTest, StopBeforeExpiryCancelsTheRun) {
    // With rested false, the stop meets a thread that was never started; with rested true, it
    // meets a thread resting after one run, which may not yet have woken up for the new start.
    for (bool rested : {false, true}) {
        Timer timer(false);
        if (rested) {
            Pointer<CountingJob> first = countingJob();
            timer.start(first, 1);
            ASSERT_TRUE(first->awaitRuns(1));
            ASSERT_TRUE(awaitState(timer.getTimerThread(), Thread::SUSPENDED));
        }
        Pointer<CountingJob> job = countingJob();
        timer.start(job, 100);
        timer.stop();
        EXPECT_FALSE(job->awaitRuns(1, grace)) << "rested " << rested;

        // Cancelled while the thread sleeps the delay: the thread rests at once.
        Pointer<CountingJob> later = countingJob();
        // Sleeping 20 ms lets the thread enter its 60 s wait. The stop must wake it, so SUSPENDED
        // must be reached long before the delay could end.
        timer.start(later, 60000);
        std::this_thread::sleep_for(milliseconds(20));
        timer.stop();
        EXPECT_TRUE(awaitState(timer.getTimerThread(), Thread::SUSPENDED));
        EXPECT_EQ(later->runs(), 0);
        EXPECT_EQ(job->runs(), 0);
    }
}

TEST_F(TimerTest, StopDuringTheJobLetsItFinishAndEndsTheSchedule) {
    Timer timer(false);
    test::Latch entered;
    test::Latch release;
    std::atomic<bool> sawInterrupt{false};
    Pointer<CountingJob> job = countingJob([&] {
        // Only the first run blocks. Later runs return at once, so if the schedule outlived the
        // stop they would show up as extra runs.
        if (entered.isOpen()) return;
        entered.open();
        // Holds the job until after stop, so the stop lands while the job is running.
        release.await();
        // The stop is expected to reach the running job as an interrupt on the timer thread, which
        // it can read here.
        sawInterrupt = Thread::isCurrentInterrupted();
    });
    timer.start(job, 1, 10);
    ASSERT_TRUE(entered.await());
    timer.stop();
    release.open();
    ASSERT_TRUE(job->awaitRuns(1));
    EXPECT_TRUE(sawInterrupt); // the stop reached the running cycle, which finished anyway
    EXPECT_FALSE(job->awaitRuns(2, grace));
    EXPECT_TRUE(awaitState(timer.getTimerThread(), Thread::SUSPENDED));
}

TEST_F(TimerTest, StopEndsAnInterruptibleWaitOfTheJobAndTheNextCycleIsUntouched) {
    Timer timer(false);
    test::Latch entered;
    std::atomic<bool> interrupted{false};
    Pointer<CountingJob> waiting = countingJob([&] {
        entered.open();
        Event never;
        try {
            // Event::wait is expected to throw InterruptException when stop interrupts the thread.
            // Rethrowing lets the exception end the run, so CountingJob records nothing for it.
            never.wait(test::safetyNetMs);
        } catch (const InterruptException&) {
            interrupted = true;
            throw;
        }
    });
    timer.start(waiting, 1);
    ASSERT_TRUE(entered.await());
    timer.stop();
    ASSERT_TRUE(awaitState(timer.getTimerThread(), Thread::SUSPENDED));
    EXPECT_TRUE(interrupted);
    EXPECT_EQ(waiting->runs(), 0); // the job ended by the exception

    // The interrupt that ended that cycle must not cancel this one.
    Pointer<CountingJob> next = countingJob([] {
        Event never;
        // This wait must time out and return false after 20 ms; an interrupt left pending from the
        // cycle before would end it with InterruptException instead.
        EXPECT_FALSE(never.wait(20));
    });
    // A 30 ms delay with a zero period is a plain one-shot; only a zero delay with a zero period
    // cancels.
    timer.start(next, 30, 0);
    ASSERT_TRUE(next->awaitRuns(1));
}

TEST_F(TimerTest, ALaterStartReplacesTheScheduleBeforeIt) {
    Timer timer(false);
    Pointer<CountingJob> jobA = countingJob();
    Pointer<CountingJob> jobB = countingJob();
    Clock::time_point first = Clock::now();
    timer.start(jobA, 1000);
    std::this_thread::sleep_for(milliseconds(200));
    Clock::time_point second = Clock::now();
    timer.start(jobB, 100);
    ASSERT_TRUE(jobB->awaitRuns(1));
    EXPECT_GE(msBetween(second, jobB->startTimes()[0]), 100.0);
    // Sleeps until after jobA's time would have come, plus grace, to show that the second start
    // dropped jobA.
    std::this_thread::sleep_until(first + milliseconds(1000) + grace);
    EXPECT_EQ(jobA->runs(), 0);
    EXPECT_EQ(jobB->runs(), 1);
}

TEST_F(TimerTest, RepeatedStopsDoNothing) {
    Timer unstarted(false);
    // Stopping a timer that was never started does not start its thread.
    unstarted.stop();
    unstarted.stop();
    EXPECT_EQ(unstarted.getTimerThread().getState(), Thread::CREATED);

    Timer timer(false);
    Pointer<CountingJob> job = countingJob();
    timer.start(job, 1);
    ASSERT_TRUE(job->awaitRuns(1));
    timer.stop();
    timer.stop();
    // The same job can be started again after stops, and its count goes on from 1 to 2.
    timer.start(job, 1);
    ASSERT_TRUE(job->awaitRuns(2));
}

TEST_F(TimerTest, TheJobCanRestartAndStopItsOwnTimer) {
    Timer timer(false);
    std::atomic<int> calls{0};
    // Declared before the lambda, so the lambda can capture the pointer by reference and start its
    // own job again.
    Pointer<CountingJob> restarting;
    restarting = countingJob([&] {
        // The start made inside the run replaces the schedule, so the job runs exactly four times,
        // and the fourth run schedules nothing.
        if (++calls < 4) timer.start(restarting, 5); // a new cycle once this run returns
    });
    timer.start(restarting, 5);
    ASSERT_TRUE(restarting->awaitRuns(4));
    EXPECT_FALSE(restarting->awaitRuns(5, grace));

    std::atomic<int> periodicCalls{0};
    Pointer<CountingJob> periodic = countingJob([&] {
        // A stop from inside the second periodic run ends the schedule, so no third run follows.
        if (++periodicCalls == 2) timer.stop();
    });
    timer.start(periodic, 0, 5);
    ASSERT_TRUE(periodic->awaitRuns(2));
    EXPECT_FALSE(periodic->awaitRuns(3, grace));
}

TEST_F(TimerTest, TheJobRunsOnTheTimerThreadWithThePrioritySetBeforeTheFirstStart) {
    Timer timer(false);
    Thread timerThread = timer.getTimerThread();
    // The priority is set through a copy of the thread handle before any start, and the running
    // job is expected to see it.
    timerThread.setPriority(Thread::BELOW_NORMAL);
    std::atomic<bool> onTimerThread{false};
    std::atomic<int> priority{Thread::NORMAL};
    Pointer<CountingJob> job = countingJob([&] {
        onTimerThread = Thread::currentThread() == timerThread;
        priority = Thread::currentThread().getPriority();
    });
    timer.start(job, 1);
    ASSERT_TRUE(job->awaitRuns(1));
    EXPECT_TRUE(onTimerThread);
    EXPECT_EQ(priority, Thread::BELOW_NORMAL);
}

// A failing job must not end the timer thread: the next start runs again.
TEST_F(TimerTest, AThrowingJobIsReportedAndTheTimerKeepsWorking) {
    struct Case {
        const char* name;
        std::function<void()> fail;
        bool vornException;
        bool unknown;
    };
    const Case cases[] = {
        {"vorn::Exception", [] { throw NullPointerException(); }, true, false},
        {"std::runtime_error", [] { throw std::runtime_error("broken"); }, false, false},
        {"not a std::exception", [] { throw 42; }, false, true},
    };
    for (const Case& c : cases) {
        for (bool withListener : {true, false}) {
            Timer timer(false);
            // The listener is created even when it is not attached, so the case without a listener
            // can check that it received nothing.
            Pointer<RecordingListener> listener = DynamicPointer<RecordingListener>(new RecordingListener());
            if (withListener) timer.getTimerThread().setThreadListener(listener);
            std::atomic<int> calls{0};
            Pointer<CountingJob> job = countingJob([&] {
                if (++calls == 1) c.fail();
            });
            // With a 5 ms period, calls would climb past 1 if the failure did not end the schedule
            // before the thread came to rest.
            timer.start(job, 1, 5); // periodic: the failure ends the cycle
            ASSERT_TRUE(awaitState(timer.getTimerThread(), Thread::SUSPENDED)) << c.name;
            ASSERT_TRUE(calls >= 1) << c.name;
            EXPECT_EQ(calls, 1) << c.name;

            // A one-shot start after the failure must still run on the same thread, which has not
            // FINISHED.
            timer.start(job, 1);
            ASSERT_TRUE(job->awaitRuns(1)) << c.name;
            EXPECT_EQ(calls, 2) << c.name;
            EXPECT_NE(timer.getTimerThread().getState(), Thread::FINISHED) << c.name;
            std::vector<std::string> messages = listener->getMessages();
            if (!withListener) {
                EXPECT_TRUE(messages.empty());
                continue;
            }
            ASSERT_EQ(messages.size(), 1u) << c.name;
            EXPECT_EQ(listener->isVornException[0], c.vornException) << c.name;
            EXPECT_EQ(listener->isUnknown[0], c.unknown) << c.name;
            if (std::string(c.name) == "std::runtime_error") {
                EXPECT_EQ(messages[0], "broken");
            }
        }
    }
}

TEST_F(TimerTest, AFailingSleepIsReportedAndTheTimerKeepsWorking) {
    Timer timer(true);
    Pointer<RecordingListener> listener = DynamicPointer<RecordingListener>(new RecordingListener());
    timer.getTimerThread().setThreadListener(listener);
    Pointer<CountingJob> job = countingJob();
    // This provider makes the timer-capability query fail. The high-resolution timer is then
    // expected to report a HighResolutionTimerException to the listener and skip the job.
    platform::setTimerCapsProvider([](platform::TimerCaps&) { return false; });
    timer.start(job, 5);
    ASSERT_TRUE(awaitState(timer.getTimerThread(), Thread::SUSPENDED));
    // The provider is cleared before the second start, which is then expected to run normally.
    platform::setTimerCapsProvider(nullptr);
    EXPECT_EQ(job->runs(), 0);
    ASSERT_EQ(listener->getMessages().size(), 1u);
    EXPECT_EQ(listener->getMessages()[0], HighResolutionTimerException().getMessage());
    timer.start(job, 5);
    ASSERT_TRUE(job->awaitRuns(1));
}

TEST_F(TimerTest, DestroyingANeverStartedTimerLeavesTheDefaultGroupAtOnce) {
    uint32_t before = defaultGroupSize();
    {
        Timer timer(false);
        // Building the timer adds its thread to the default group; destroying a timer that never
        // started removes the thread right away.
        EXPECT_EQ(defaultGroupSize(), before + 1);
    }
    EXPECT_EQ(defaultGroupSize(), before);
}

TEST_F(TimerTest, DestroyingARestingOrSleepingTimerEndsItsThread) {
    for (bool sleeping : {false, true}) {
        Pointer<CountingJob> job = countingJob();
        // Thread needs a value to start with; the handle is reassigned to the timer's thread
        // inside the block.
        Thread timerThread = Thread::currentThread();
        {
            Timer timer(false);
            timerThread = timer.getTimerThread();
            timer.start(job, 1);
            ASSERT_TRUE(job->awaitRuns(1));
            ASSERT_TRUE(awaitState(timerThread, Thread::SUSPENDED));
            // With sleeping true, a 60 s delay is pending; the destructor must end the thread
            // without running the job, so runs stays 1.
            if (sleeping) timer.start(job, 60000);
        }
        EXPECT_EQ(timerThread.getState(), Thread::FINISHED) << "sleeping " << sleeping;
        EXPECT_EQ(job->runs(), 1) << "sleeping " << sleeping;
    }
}

TEST_F(TimerTest, DestroyingATimerWhoseJobRunsWaitsForTheJob) {
    Pointer<Timer> timer = DynamicPointer<Timer>(new Timer(false));
    Thread timerThread = timer->getTimerThread();
    test::Latch entered;
    std::atomic<bool> finished{false};
    // Runs until the destructor's interrupt arrives: the destructor is then waiting for it.
    Pointer<CountingJob> job = countingJob([&] {
        entered.open();
        Clock::time_point deadline = Clock::now() + test::safetyNet;
        // Loops until the destructor's interrupt arrives, or until the safety net runs out.
        while (!Thread::isCurrentInterrupted() && Clock::now() < deadline)
            std::this_thread::sleep_for(milliseconds(1));
        finished = Thread::isCurrentInterrupted();
    });
    timer->start(job, 1);
    ASSERT_TRUE(entered.await());
    // Dropping the only pointer runs the destructor. It is expected to interrupt the thread and
    // wait for the job to return, so finished is already true on the next line.
    timer.setNull();
    EXPECT_TRUE(finished);
    EXPECT_EQ(job->runs(), 1);
    EXPECT_EQ(timerThread.getState(), Thread::FINISHED);
}

TEST_F(TimerTest, TheJobMayDestroyItsOwnTimer) {
    Pointer<Timer> timer = DynamicPointer<Timer>(new Timer(false));
    Thread timerThread = timer->getTimerThread();
    std::atomic<bool> returnedFromDestructor{false};
    Pointer<CountingJob> job = countingJob([&] {
        // The destructor runs on the timer's own thread here. It must not wait for itself; it has
        // to return, let the job end and let the thread finish, which join then observes.
        timer.setNull();
        returnedFromDestructor = true;
    });
    timer->start(job, 1, 5);
    ASSERT_TRUE(timerThread.join(test::safetyNetMs));
    EXPECT_TRUE(returnedFromDestructor);
    EXPECT_EQ(job->runs(), 1);
}

TEST_F(TimerTest, ADestroyingThreadThatIsInterruptedDoesNotWait) {
    Pointer<CountingJob> job = countingJob();
    Thread timerThread = Thread::currentThread();
    {
        Timer timer(false);
        timerThread = timer.getTimerThread();
        timer.start(job, 60000);
        // The test thread interrupts itself before the destructor runs. The destructor is expected
        // not to wait, and to leave the interrupt flag set.
        Thread::currentThread().interrupt();
    }
    EXPECT_TRUE(Thread::isCurrentInterrupted());
    Thread::clearInterrupt();
    // The timer thread must still end on its own, without running the 60 s job.
    ASSERT_TRUE(timerThread.join(test::safetyNetMs)); // it ends on its own
    EXPECT_EQ(job->runs(), 0);
}

// Starts and stops from two threads at every timing against the timer thread's own hand-over.
TEST_F(TimerTest, RacingStartsAndStopsLoseNoStartAndLeakNoInterrupt) {
    const int rounds = 1000;
    Timer timer(false);
    std::mutex lock;
    std::condition_variable changed;
    // Four tags per round: each of the two racers gets one tag for its first start and one for its
    // second.
    std::vector<int> runs(rounds * 4, 0);

    class TaggedJob : public Runnable {
    public:
        TaggedJob(int jobTag, std::mutex& guard, std::condition_variable& signal, std::vector<int>& runLog)
            : tag(jobTag), lock(guard), changed(signal), runs(runLog) {}
        // Counts this tag's runs under the shared lock and wakes the round's wait.
        void run() override {
            std::lock_guard<std::mutex> guard(lock);
            ++runs[tag];
            changed.notify_all();
        }

    private:
        int tag;
        std::mutex& lock;
        std::condition_variable& changed;
        std::vector<int>& runs;
    };
    auto job = [&](int tag) -> Pointer<Runnable> {
        return DynamicPointer<Runnable>(new TaggedJob(tag, lock, changed, runs));
    };

    for (int round = 0; round < rounds; ++round) {
        int base = round * 4;
        test::Latch go;
        // Each racer calls start, stop, start. Whatever the interleaving, the round's last call is
        // one of the two second starts, so one of those jobs must run.
        auto racer = [&](int first) {
            Pointer<Runnable> a = job(first);
            Pointer<Runnable> b = job(first + 1);
            // Both racers block on the latch, so their calls begin as close together as the
            // scheduler allows.
            go.await();
            timer.start(a, 1);
            timer.stop();
            timer.start(b, 1);
        };
        std::thread one(racer, base);
        std::thread two(racer, base + 2);
        go.open();
        one.join();
        two.join();
        // The last of the round's calls started job base+1 or base+3, and nothing cancels it.
        std::unique_lock<std::mutex> guard(lock);
        ASSERT_TRUE(
            changed.wait_for(guard, test::safetyNet, [&] { return runs[base + 1] + runs[base + 3] > 0; }))
            << "round " << round;
    }

    // After all rounds, a new start must run exactly once: nothing left over from the races may
    // cancel it or run it again.
    Pointer<CountingJob> last = countingJob();
    timer.start(last, 10);
    ASSERT_TRUE(last->awaitRuns(1));
    EXPECT_FALSE(last->awaitRuns(2, grace));
    std::lock_guard<std::mutex> guard(lock);
    // No tagged job may have run twice, because each start is a one-shot.
    for (int tag = 0; tag < rounds * 4; ++tag)
        ASSERT_LE(runs[tag], 1) << "job " << tag;
}

} // namespace
} // namespace vorn
