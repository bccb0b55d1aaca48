#pragma once

#include <cstdint>

namespace vorn {
namespace platform {

// Starts a detached native thread that calls procedure(argument). Returns 0 or the error code.
int startThread(void (*procedure)(void*), void* argument);

// The kernel's id of the calling thread (the target of the priority calls).
int currentNativeThreadId();

// Applies a scheduling priority to a thread, as far as the system allows: idle uses the idle policy,
// time-critical the FIFO real-time policy where the process may use it, otherwise (and when that is
// refused) the thread gets the normal policy with the given nice value (-20 .. 19). Refusals
// (missing privilege, a thread that has just ended) are not errors; the call then changes nothing.
void applyThreadPriority(int nativeThreadId, bool idle, bool timeCritical, int nice);

// The range of timer periods in ms that precise sleeps may use. Linux has no multimedia timer and
// no period to set; the range is {1, 1000000} unless a test installs its own provider.
struct TimerCaps {
    uint32_t periodMin;
    uint32_t periodMax;
};

// Fills caps; false when the range cannot be read.
using TimerCapsProvider = bool (*)(TimerCaps& caps);

bool getTimerCaps(TimerCaps& caps);

// Installs a provider (null restores the built-in one) and returns the previous one.
TimerCapsProvider setTimerCapsProvider(TimerCapsProvider provider);

} // namespace platform
} // namespace vorn
