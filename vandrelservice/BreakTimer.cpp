#include "vandrelservice/BreakTimer.h"

#include "vandrelservice/EmulatorIB.h"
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

BreakTimer::BreakTimer(EmulatorIB* emulator, uint64_t ticket) : emulator(emulator), ticket(ticket) {}

BreakTimer::~BreakTimer() = default;

void BreakTimer::run() {
    emulator->notifyBreakTimer(ticket);
}
