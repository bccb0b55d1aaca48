#include "vorn/thread/TimerRunnable.h"

#include <exception>

#include "vorn/thread/InterruptException.h"
#include "vorn/thread/Synchronizer.h"
#include "vorn/thread/Thread.h"
#include "vorn/thread/ThreadListener.h"

namespace vorn {

namespace {

// A job's failure must not end the timer thread: later starts still have to run their jobs. It goes
// to the thread's listener when one is set, else it is dropped.
void report(std::exception& e) {
    Pointer<ThreadListener> listener = Thread::currentThread().getThreadListener();
    if (listener.isNull()) return;
    try {
        listener->notifyException(e);
    } catch (...) {
        // A failing listener must not end the timer thread either.
    }
}

} // namespace

TimerRunnable::TimerRunnable(bool precise, Mutex lock)
    : highResolution(precise), delay(0), period(0), timerDestroyed(false), mutex(lock), cycleNumber(0),
      pending(false), inCycle(false) {}

TimerRunnable::~TimerRunnable() {}

void TimerRunnable::set(Pointer<Runnable> job, uint32_t delayMs, uint32_t periodMs) {
    Synchronizer lock(mutex);
    runnable = job;
    this->delay = delayMs;
    this->period = periodMs;
}

void TimerRunnable::setTimerDestroyed(bool destroyed) {
    Synchronizer lock(mutex);
    timerDestroyed = destroyed;
}

bool TimerRunnable::cancel() {
    Synchronizer lock(mutex);
    ++cycleNumber;
    pending = false;
    return inCycle;
}

void TimerRunnable::arm() {
    Synchronizer lock(mutex);
    pending = true;
}

void TimerRunnable::run() {
    Pointer<Runnable> job;
    uint32_t cycleDelay = 0;
    uint32_t cyclePeriod = 0;
    uint64_t cycle = 0;
    while (beginCycle(job, cycleDelay, cyclePeriod, cycle)) {
        runCycle(job, cycleDelay, cyclePeriod, cycle);
        job.setNull();
    }
}

bool TimerRunnable::beginCycle(Pointer<Runnable>& job, uint32_t& cycleDelay, uint32_t& cyclePeriod,
                               uint64_t& cycle) {
    for (;;) {
        {
            Synchronizer lock(mutex);
            inCycle = false;
            // Drops the interrupt that cancelled the cycle just ended. From here until the next cycle
            // begins nothing interrupts this thread but the destructor, which marks the timer destroyed
            // first.
            Thread::clearInterrupt();
            if (timerDestroyed) return false;
            if (pending) {
                pending = false;
                inCycle = true;
                job = runnable;
                cycleDelay = delay;
                cyclePeriod = period;
                cycle = cycleNumber;
                return true;
            }
        }
        // A resume left over from a start that was cancelled before this thread saw it only brings
        // the thread back here once.
        Thread::suspend();
    }
}

void TimerRunnable::runCycle(const Pointer<Runnable>& job, uint32_t cycleDelay, uint32_t cyclePeriod,
                             uint64_t cycle) {
    try {
        if (cycleDelay != 0) {
            Thread::sleep(cycleDelay, highResolution);
            job->run();
        }
        while (cyclePeriod != 0 && isCurrent(cycle)) {
            Thread::sleep(cyclePeriod, highResolution);
            job->run();
        }
    } catch (const InterruptException&) {
        // The cycle was cancelled.
    } catch (std::exception& e) {
        report(e);
    } catch (...) {
        std::bad_exception unknown;
        report(unknown);
    }
}

bool TimerRunnable::isCurrent(uint64_t cycle) {
    if (Thread::isCurrentInterrupted()) return false;
    Synchronizer lock(mutex);
    return cycle == cycleNumber && !timerDestroyed;
}

} // namespace vorn
