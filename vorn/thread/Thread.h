#pragma once

#include <cstdint>
#include <string>

#include "vorn/core/Pointer.h"
#include "vorn/core/Runnable.h"
#include "vorn/thread/ContextParameterHolder.h"
#include "vorn/thread/ThreadContext.h"
#include "vorn/thread/ThreadGroup.h"
#include "vorn/thread/ThreadListener.h"

namespace vorn {

// A thread that runs one Runnable. Copies refer to the same thread; destroying a Thread neither
// stops nor joins it. Threads are stopped cooperatively: interrupt, then join.
class Thread {
public:
    enum Priority {
        IDLE = -15,
        LOWEST = -2,
        BELOW_NORMAL = -1,
        NORMAL = 0,
        ABOVE_NORMAL = 1,
        HIGHEST = 2,
        TIME_CRITICAL = 15
    };

    enum PriorityClass { IDLE_CLASS = 0x40, NORMAL_CLASS = 0x20, HIGH_CLASS = 0x80, REALTIME_CLASS = 0x100 };

    enum State { CREATED = 0, RUNNING = 1, FINISHED = 2, SUSPENDED = 3 };

    static constexpr uint32_t INFINITE = 0xFFFFFFFF;

    // The default group; made by init, joined and set null by clean. Threads made while it is null
    // belong to no group.
    static Pointer<ThreadGroup> pDefaultThreadGroup;
    // The smallest timer period taken by init; 0 when none is held.
    static uint32_t uSetMinHighResolution;
    static const uint32_t tlsIndex;

    // A thread in state CREATED that counts in the group (none when it is null) until it has run
    // or its last Thread object goes unstarted.
    Thread(Pointer<Runnable> runnable, Pointer<ThreadGroup> group);
    // The same in the default group.
    explicit Thread(Pointer<Runnable> runnable);
    virtual ~Thread();

    // IllegalThreadStateException unless CREATED; NativeException when no native thread can be made
    // (the thread then stays CREATED).
    void start();

    // true when the thread has ended, false on time-out (INFINITE: without limit); interruptible.
    bool join(uint32_t timeout);
    bool join();
    // Waits for the end of a started thread whatever comes: for an owner that frees what the thread
    // uses right after. An interrupt of the caller meanwhile is kept for its next wait. A thread never
    // started has nothing to end and is not waited for.
    void awaitEnd();

    void interrupt();
    bool isInterrupted() const;
    void resume();

    // Stored and applied as far as the system allows; a refused change is not an error.
    void setPriority(Priority priority);
    Priority getPriority() const;

    State getState() const;
    uint32_t getId() const;
    std::string getName() const;

    Pointer<ThreadListener> getThreadListener() const;
    void setThreadListener(Pointer<ThreadListener> listener);

    bool operator==(const Thread& other) const;
    bool operator!=(const Thread& other) const;

    static Thread currentThread();
    static bool isCurrentInterrupted();
    static void clearInterrupt();
    // A descriptor that is readable while the calling thread's interrupt is set, for poll(); valid as
    // long as the thread runs. NativeException when none can be made.
    static int getInterruptPollDescriptor();
    // Blocks until another thread calls resume (a resume that came first is kept) or the caller is
    // interrupted; an interrupt ends it without an exception and stays set.
    static void suspend();
    static Pointer<ThreadContext> getCurrentThreadContext();
    static uint32_t getTlsIndex();

    static void init();
    static void clean();

    static PriorityClass getPriorityClass();
    static void setPriorityClass(PriorityClass priorityClass);

    // Interruptible sleeps (InterruptException, also for a pending interrupt and ms 0). With
    // highResolution, ms up to the largest timer period is raised to at least the smallest one.
    static void sleep(uint32_t ms, bool highResolution = false);
    static void sleepNormalResolution(uint32_t ms);
    static void sleepHighResolution(uint32_t ms);
    // HighResolutionTimerException when the period range cannot be read.
    static uint32_t getMinHighResolutionTime();
    static uint32_t getMaxHighResolutionTime();

private:
    explicit Thread(Pointer<ThreadContext> context);
    void init(Pointer<Runnable> runnable, Pointer<ThreadGroup> group);

    Pointer<ThreadContext> context;
    Pointer<ContextParameterHolder> startParameter;
};

} // namespace vorn
