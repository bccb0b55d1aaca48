#include "vandrelservice/BreakTimer.h"

#include <utility>

#include "vorn/SystemTime.h"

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

BreakTimer::BreakTimer(Expired expired, uint64_t ticket) : expired(std::move(expired)), ticket(ticket) {}

BreakTimer::~BreakTimer() = default;

void BreakTimer::run() {
    expired(ticket);
}
