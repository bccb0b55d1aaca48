#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "vorn/core/Pointer.h"
#include "vorn/core/ResourceManager.h"
#include "vorn/core/Runnable.h"
#include "vorn/thread/Event.h"
#include "vorn/thread/ThreadListener.h"

namespace vorn {

class ThreadGroup;

// The record of one thread, shared by its Thread objects, its start parameter and, while it runs,
// the thread itself.
class ThreadContext {
public:
    // A new context with a fresh thread id, state CREATED, not interrupted.
    ThreadContext();
    ~ThreadContext();
    ThreadContext(const ThreadContext&) = delete;
    ThreadContext& operator=(const ThreadContext&) = delete;

    Pointer<Runnable> runnable;
    Pointer<ThreadGroup> group;
    // Manual-reset; signalled as the very last step of the thread, so a join that sees it knows the
    // thread has left the library's code. Shared with the group that the thread emptied.
    ResourceManager exitEvent;
    // Unique in the process and never reused; known before the thread starts.
    const uint32_t threadId;
    std::atomic<int> state;
    // Manual-reset; set by interrupt, reset only by clearInterrupt.
    ResourceManager interruptEvent;
    std::atomic<bool> interrupted;

    Pointer<ThreadListener> getThreadListener();
    void setThreadListener(Pointer<ThreadListener> listener);

    // The auto-reset event of the cooperative suspend, made once on first use.
    Pointer<Event> getResumeEvent();

    int getPriority();
    // Stores the priority and applies it when the thread runs.
    void setPriority(int newPriority);
    // Applies the stored priority again (after the process's priority class changed).
    void applyPriority();

    // Called on the thread itself when it starts running under this context (applyNow: give it the
    // stored priority, for threads the library starts) and when it stops.
    void attachNative(bool applyNow);
    void detachNative();

private:
    std::mutex lock; // guards the members below
    Pointer<ThreadListener> threadListener;
    Pointer<Event> resumeEvent;
    int priority;
    int nativeThreadId; // 0 while the thread does not run
};

} // namespace vorn
