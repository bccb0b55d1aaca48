#pragma once

#include <cstdint>

#include "vorn/Pointer.h"
#include "vorn/Runnable.h"
#include "vorn/Timer.h"

class EmulatorIB;

// The clock and the one-shot timer of the break reset, apart from the emulator so that tests can play
// a break's milliseconds without waiting for them.
class BreakClock {
public:
    virtual ~BreakClock() = default;
    // Wall-clock milliseconds, modulo 2^32.
    virtual uint32_t now() = 0;
    // Runs job once after delay ms on a thread of the clock's; a job already scheduled is cancelled.
    virtual void start(vorn::Pointer<vorn::Runnable> job, uint32_t delay) = 0;
    // Cancels a scheduled job; never waits for one that is running.
    virtual void stop() = 0;
};

// The system clock and a vorn::Timer with normal sleeps; destroying it waits for a running job.
class SystemBreakClock : public BreakClock {
public:
    SystemBreakClock();
    uint32_t now() override;
    void start(vorn::Pointer<vorn::Runnable> job, uint32_t delay) override;
    void stop() override;

private:
    vorn::Timer timer;
};

// One qualifying break: when it runs, the emulator resets unless a byte or another break came after
// the break that started it (the ticket tells which one that was).
class BreakTimer : public vorn::Runnable {
public:
    BreakTimer(EmulatorIB* emulator, uint64_t ticket);
    ~BreakTimer() override;
    void run() override;

private:
    EmulatorIB* emulator;
    uint64_t ticket;
};
