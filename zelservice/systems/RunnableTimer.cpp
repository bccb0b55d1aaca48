#include "zelservice/systems/RunnableTimer.h"

#include "vorn/thread/Synchronizer.h"
#include "zelservice/systems/DigitalSystem.h"
#include "zelservice/vocabulary/DecoderDto.h"
#include "zelservice/vocabulary/EventDto.h"
#include "zelservice/vocabulary/ResponseDto.h"

vorn::Logger RunnableTimer::logger = vorn::Logger::getInstance(vorn::Logger::ERROR, "RunnableTimer");

RunnableTimer::RunnableTimer(vorn::Pointer<DigitalSystem> digitalSystem,
                             vorn::Pointer<DecoderDto> timedDecoder)
    : system(digitalSystem), decoder(timedDecoder), cancelled(false), begun(false) {}

RunnableTimer::~RunnableTimer() {}

vorn::Thread RunnableTimer::start(vorn::Pointer<RunnableTimer> job, uint32_t delay) {
    vorn::Pointer<vorn::Timer> timer = vorn::DynamicPointer<vorn::Timer>(new vorn::Timer(false));
    vorn::Thread thread = timer->getTimerThread();
    // Before the first start, so that the job never runs at another priority.
    thread.setPriority(vorn::Thread::currentThread().getPriority());
    vorn::Synchronizer lock(job->mutex);
    job->timer = timer;
    try {
        timer->start(job, delay);
    } catch (...) {
        job->timer.setNull();
        throw;
    }
    return thread;
}

void RunnableTimer::cancel(vorn::Pointer<RunnableTimer> job) {
    vorn::Synchronizer lock(job->mutex);
    if (job->cancelled) {
        return;
    }
    job->cancelled = true;
    if (!job->begun && !job->timer.isNull()) {
        // Ends the delay now (a delay of 0 would only cancel the timer): the job finds its mark.
        job->timer->start(job, 1);
    }
}

void RunnableTimer::run() {
    // However run ends, the timer goes with it.
    struct Release {
        RunnableTimer& job;
        ~Release() { job.releaseTimer(); }
    } release{*this};
    {
        vorn::Synchronizer lock(mutex);
        if (cancelled) {
            return;
        }
        begun = true;
    }
    DigitalSystem::CommandGuard command(*system);
    // A Set for this address may have held the lock while the delay ran out: it has the last word.
    if (isCancelled()) {
        return;
    }
    // The Set reaches the timeout manager, which marks this job done as any later Set would.
    system->execute(ZelServiceInterface::SET, decoder);
    system->fireEvent(vorn::DynamicPointer<EventDto>(new EventDto(system->getSystemId(), decoder)));
}

void RunnableTimer::releaseTimer() {
    vorn::Pointer<vorn::Timer> released;
    {
        vorn::Synchronizer lock(mutex);
        released = timer;
        timer.setNull();
    }
    // The last reference: the timer is destroyed here, on its own thread, and its thread ends when
    // this job returns.
    released.setNull();
}

bool RunnableTimer::hasBegun() {
    vorn::Synchronizer lock(mutex);
    return begun;
}

bool RunnableTimer::isCancelled() {
    vorn::Synchronizer lock(mutex);
    return cancelled;
}
