#pragma once

#include <cstdint>

#include "vorn/core/Pointer.h"
#include "vorn/core/Runnable.h"
#include "vorn/thread/Mutex.h"
#include "vorn/thread/Thread.h"
#include "vorn/thread/TimerRunnable.h"

namespace vorn {

// Runs a job once after a delay, or after a delay and then periodically, on a thread of its own.
// The period is slept after each run has finished, so runs never overlap. The thread belongs to the
// default group and ends only with the timer: destroy every timer before Thread::clean.
class Timer {
public:
    // highResolution: sleep the delays through the precise sleep. NativeException when the thread
    // cannot be made.
    explicit Timer(bool highResolution);
    // Ends and joins the timer thread; a job in progress finishes first. It may be called from the job
    // itself, but never while another thread calls start or stop.
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // Cancels the current schedule and arms the new one: the first run after delay ms (none when 0),
    // then one run every period ms (none when 0). A null job, or delay and period both 0, only cancels.
    void start(Pointer<Runnable> job, uint32_t delay, uint32_t period);
    void start(Pointer<Runnable> job, uint32_t delay);

    // Cancels the current schedule. A job that is running finishes unless it waits interruptibly.
    void stop();

    // The timer thread, for its priority; a priority set before the first start applies from then on.
    Thread getTimerThread();

private:
    void cancel();

    Mutex mutex;
    Pointer<TimerRunnable> runnable;
    Pointer<Thread> timerThread;
};

} // namespace vorn
