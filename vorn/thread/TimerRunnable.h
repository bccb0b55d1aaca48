#pragma once

#include <cstdint>

#include "vorn/core/Pointer.h"
#include "vorn/core/Runnable.h"
#include "vorn/thread/Mutex.h"

namespace vorn {

// The body of a timer's thread: runs the stored job after the delay and then every period, rests
// between schedules and ends when the timer is destroyed.
//
// Hand-over with the timer: every start or stop advances the cycle number under the timer's mutex,
// and the thread is interrupted only while it is inside a cycle. The thread leaves a cycle and clears
// its interrupt under the same mutex, so an interrupt always ends the cycle it was aimed at and never
// the next one.
class TimerRunnable : public Runnable {
public:
    // mutex: the timer's own mutex (a copy shares it); it guards the fields below.
    TimerRunnable(bool highResolution, Mutex mutex);
    ~TimerRunnable() override;
    TimerRunnable(const TimerRunnable&) = delete;
    TimerRunnable& operator=(const TimerRunnable&) = delete;

    // Stores the values for the next cycle; arm makes them one.
    void set(Pointer<Runnable> job, uint32_t delay, uint32_t period);
    void setTimerDestroyed(bool destroyed);

    // Called by the timer under its mutex. cancel ends the schedule in progress and any that the thread
    // has not yet begun; true when the thread is inside a cycle and has to be interrupted. arm asks for
    // one new cycle with the stored values.
    bool cancel();
    void arm();

    void run() override;

private:
    // Waits (without using the processor) until a cycle is asked for; false when the timer is gone.
    bool beginCycle(Pointer<Runnable>& job, uint32_t& delay, uint32_t& period, uint64_t& cycle);
    void runCycle(const Pointer<Runnable>& job, uint32_t delay, uint32_t period, uint64_t cycle);
    bool isCurrent(uint64_t cycle);

    const bool highResolution;
    Pointer<Runnable> runnable;
    uint32_t delay;
    uint32_t period;
    bool timerDestroyed;

    Mutex mutex;
    uint64_t cycleNumber; // advanced by every start and stop
    bool pending;         // a cycle with the stored values waits to be begun
    bool inCycle;         // the thread runs a cycle; only then may it be interrupted
};

} // namespace vorn
