#include "vandrelservice/layout/InterfaceState.h"

#include <cstring>

namespace {

// The special options that differ from 0 at the start.
const struct {
    unsigned int number;
    unsigned char value;
} startOptions[] = {{1, 4},  {6, 254}, {8, 62}, {13, 2}, {14, 100}, {20, 1}, {21, 0},
                    {23, 0}, {24, 0},  {26, 1}, {97, 0}, {901, 3},  {907, 1}};

} // namespace

InterfaceState::InterfaceState()
    : specialOptions(), baudRate(38400), leadingCr(false), feedbackAutoReset(true), railwareFix(false),
      shortCircuitEvent(false), powerChangedEvent(false), powerOffEvent(false) {}

void InterfaceState::initOptions() {
    std::memset(specialOptions, 0, sizeof specialOptions);
    for (const auto& option : startOptions) {
        specialOptions[option.number] = option.value;
    }
    baudRate = 38400;
}

void InterfaceState::reset() {
    baudRate = 0;
    leadingCr = false;
    shortCircuitEvent = false;
    powerChangedEvent = false;
    powerOffEvent = false;
    reservedTurnouts.clear();
    changedModules.clear();
}
