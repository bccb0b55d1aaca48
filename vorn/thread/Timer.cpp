#include "vorn/thread/Timer.h"

#include "vorn/thread/InterruptException.h"
#include "vorn/thread/Synchronizer.h"

namespace vorn {

Timer::Timer(bool highResolution)
    : runnable(DynamicPointer<TimerRunnable>(new TimerRunnable(highResolution, mutex))),
      timerThread(DynamicPointer<Thread>(new Thread(Pointer<Runnable>(runnable)))) {}

Timer::~Timer() {
    runnable->setTimerDestroyed(true);
    if (timerThread->getState() == Thread::CREATED) return; // the unstarted thread leaves its group now
    timerThread->interrupt();
    try {
        timerThread->join();
    } catch (const InterruptException&) {
        // The destroying thread is interrupted itself, or is the timer thread (from within the job):
        // the timer thread then ends on its own once the job returns.
    }
}

void Timer::start(Pointer<Runnable> job, uint32_t delay, uint32_t period) {
    Synchronizer lock(mutex);
    cancel();
    runnable->set(job, delay, period);
    if (job.isNull() || (delay == 0 && period == 0)) return;
    runnable->arm();
    if (timerThread->getState() == Thread::CREATED)
        timerThread->start();
    else
        timerThread->resume();
}

void Timer::start(Pointer<Runnable> job, uint32_t delay) {
    start(job, delay, 0);
}

void Timer::stop() {
    Synchronizer lock(mutex);
    cancel();
}

Thread Timer::getTimerThread() {
    return *timerThread;
}

void Timer::cancel() {
    if (runnable->cancel()) timerThread->interrupt();
}

} // namespace vorn
