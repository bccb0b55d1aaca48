#pragma once

#include <cstdint>
#include <functional>

#include "vorn/core/Pointer.h"
#include "vorn/core/Runnable.h"
#include "vorn/thread/Timer.h"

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

// The timer run of one qualifying break: it hands its ticket to the emulation, which resets unless a
// byte or another break came after the break that started it (the ticket tells which one that was).
class BreakTimer : public vorn::Runnable {
public:
    typedef std::function<void(uint64_t ticket)> Expired;

    BreakTimer(Expired onExpiry, uint64_t runTicket);
    ~BreakTimer() override;
    void run() override;

private:
    Expired expired;
    uint64_t ticket;
};
