#include "vandrelservice/BreakTimer.h"

#include <utility>

#include "vorn/core/SystemTime.h"

SystemBreakClock::SystemBreakClock() : timer(false) {}

uint32_t SystemBreakClock::now() {
    return static_cast<uint32_t>(vorn::SystemTime().getMilliSeconds());
}

void SystemBreakClock::start(vorn::Pointer<vorn::Runnable> job, uint32_t delay) {
    timer.start(job, delay);
}

void SystemBreakClock::stop() {
    timer.stop();
}

BreakTimer::BreakTimer(Expired onExpiry, uint64_t runTicket)
    : expired(std::move(onExpiry)), ticket(runTicket) {}

BreakTimer::~BreakTimer() = default;

void BreakTimer::run() {
    expired(ticket);
}
