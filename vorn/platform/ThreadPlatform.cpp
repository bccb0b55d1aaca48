#include "vorn/platform/ThreadPlatform.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>

namespace vorn {
namespace platform {

namespace {

struct StartArguments {
    void (*procedure)(void*);
    void* argument;
};

void* threadEntry(void* raw) {
    StartArguments arguments = *static_cast<StartArguments*>(raw);
    delete static_cast<StartArguments*>(raw);
    arguments.procedure(arguments.argument);
    return nullptr;
}

bool builtInTimerCaps(TimerCaps& caps) {
    caps.periodMin = 1;
    caps.periodMax = 1000000;
    return true;
}

std::atomic<TimerCapsProvider> timerCapsProvider{&builtInTimerCaps};

} // namespace

int startThread(void (*procedure)(void*), void* argument) {
    pthread_attr_t attributes;
    int error = pthread_attr_init(&attributes);
    if (error != 0) return error;
    error = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    StartArguments* arguments = new StartArguments{procedure, argument};
    pthread_t thread;
    if (error == 0) error = pthread_create(&thread, &attributes, &threadEntry, arguments);
    pthread_attr_destroy(&attributes);
    if (error != 0) delete arguments;
    return error;
}

int currentNativeThreadId() {
    return static_cast<int>(::gettid());
}

void applyThreadPriority(int nativeThreadId, bool idle, bool timeCritical, int nice) {
    if (nativeThreadId == 0) return;
    sched_param parameters{};
    if (idle) {
        sched_setscheduler(nativeThreadId, SCHED_IDLE, &parameters);
        return;
    }
    if (timeCritical) {
        // The lowest real-time level is enough to run before every normal thread.
        sched_param realtime{};
        realtime.sched_priority = sched_get_priority_min(SCHED_FIFO);
        if (sched_setscheduler(nativeThreadId, SCHED_FIFO, &realtime) == 0) return;
    }
    int policy = sched_getscheduler(nativeThreadId);
    if (policy == SCHED_IDLE || policy == SCHED_FIFO || policy == SCHED_RR)
        sched_setscheduler(nativeThreadId, SCHED_OTHER, &parameters);
    // On Linux the nice value belongs to the single thread named by its kernel id.
    setpriority(PRIO_PROCESS, static_cast<id_t>(nativeThreadId), nice);
}

bool getTimerCaps(TimerCaps& caps) {
    return timerCapsProvider.load()(caps);
}

TimerCapsProvider setTimerCapsProvider(TimerCapsProvider provider) {
    return timerCapsProvider.exchange(provider != nullptr ? provider : &builtInTimerCaps);
}

} // namespace platform
} // namespace vorn
