#pragma once

#include <cstdint>

#include "vorn/core/Pointer.h"
#include "vorn/core/Runnable.h"
#include "vorn/log/Logger.h"
#include "vorn/thread/Mutex.h"
#include "vorn/thread/Thread.h"
#include "vorn/thread/Timer.h"

class DecoderDto;
class DigitalSystem;

// The job of one pending accessory switch-off: when its timer falls due it executes the switch-off
// order as a Set on the system and fires the order as an event, both in one section under the
// system's command lock, so that no other command comes between them.
//
// The job owns its timer and releases it on the timer's own thread when it is done, which neither
// waits nor fails: nobody ever waits for a timer thread while holding the command lock. A cancelled
// job does nothing. Cancelling marks it and, if it has not begun, makes its timer run it at once, so
// that it finds the mark, releases the timer and lets the thread end.
class RunnableTimer : public vorn::Runnable {
public:
    // system: not owned; it must outlive the timer thread (its owner waits for the threads at its end).
    RunnableTimer(vorn::Pointer<DigitalSystem> system, vorn::Pointer<DecoderDto> decoder);
    ~RunnableTimer() override;
    RunnableTimer(const RunnableTimer&) = delete;
    RunnableTimer& operator=(const RunnableTimer&) = delete;

    // Arms a new timer that runs the job after delay milliseconds; its thread takes the calling
    // thread's priority as far as the system allows. Returns that thread.
    static vorn::Thread start(vorn::Pointer<RunnableTimer> job, uint32_t delay);
    // Called under the system's command lock; never waits.
    static void cancel(vorn::Pointer<RunnableTimer> job);

    void run() override;

    vorn::Pointer<DecoderDto> getDecoder() const { return decoder; }
    // The delay has run out and the job waits for, or holds, the command lock; a cancel from now on
    // only marks it.
    bool hasBegun();

private:
    // On the timer's own thread, or when its thread never started: releasing it waits for nothing.
    void releaseTimer();
    bool isCancelled();

    vorn::Pointer<DigitalSystem> system;
    vorn::Pointer<DecoderDto> decoder;

    vorn::Mutex mutex; // guards the fields below
    vorn::Pointer<vorn::Timer> timer;
    bool cancelled;
    // run has looked at the mark once and looks again under the command lock, so a cancel need not
    // wake it.
    bool begun;

    static vorn::Logger logger;
};
