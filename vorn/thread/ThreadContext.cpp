#include "vorn/thread/ThreadContext.h"

#include <algorithm>

#include "vorn/platform/ThreadPlatform.h"
#include "vorn/platform/WaitObject.h"
#include "vorn/thread/Thread.h"
#include "vorn/thread/ThreadGroup.h"

namespace vorn {

namespace {

std::atomic<uint32_t> nextThreadId{1};

ResourceManager makeManualResetObject() {
    return ResourceManager(platform::toHandle(new platform::WaitObject(false, false)));
}

// Linux knows no priority levels for normal threads; the Windows levels become nice values, the
// process's class shifting them all. Only lowering is always allowed.
int classNice(int priorityClass) {
    switch (priorityClass) {
    case Thread::IDLE_CLASS:
        return 10;
    case Thread::HIGH_CLASS:
        return -10;
    case Thread::REALTIME_CLASS:
        return -20;
    default:
        return 0;
    }
}

int threadNice(int priority) {
    switch (priority) {
    case Thread::LOWEST:
        return 10;
    case Thread::BELOW_NORMAL:
        return 5;
    case Thread::ABOVE_NORMAL:
        return -5;
    case Thread::HIGHEST:
        return -10;
    case Thread::TIME_CRITICAL:
        return -20;
    default:
        return 0;
    }
}

void applyNative(int nativeThreadId, int priority) {
    int nice = std::clamp(classNice(Thread::getPriorityClass()) + threadNice(priority), -20, 19);
    platform::applyThreadPriority(nativeThreadId, priority == Thread::IDLE, priority == Thread::TIME_CRITICAL, nice);
}

} // namespace

ThreadContext::ThreadContext()
    : exitEvent(makeManualResetObject()), threadId(nextThreadId++), state(Thread::CREATED),
      interruptEvent(makeManualResetObject()), interrupted(false), priority(Thread::NORMAL),
      nativeThreadId(0) {}

ThreadContext::~ThreadContext() {}

Pointer<ThreadListener> ThreadContext::getThreadListener() {
    std::lock_guard<std::mutex> guard(lock);
    return threadListener;
}

void ThreadContext::setThreadListener(Pointer<ThreadListener> listener) {
    std::lock_guard<std::mutex> guard(lock);
    threadListener = listener;
}

Pointer<Event> ThreadContext::getResumeEvent() {
    std::lock_guard<std::mutex> guard(lock);
    if (resumeEvent.isNull()) resumeEvent = DynamicPointer<Event>(new Event());
    return resumeEvent;
}

int ThreadContext::getPriority() {
    std::lock_guard<std::mutex> guard(lock);
    return priority;
}

void ThreadContext::setPriority(int newPriority) {
    std::lock_guard<std::mutex> guard(lock);
    priority = newPriority;
    applyNative(nativeThreadId, priority);
}

void ThreadContext::applyPriority() {
    std::lock_guard<std::mutex> guard(lock);
    applyNative(nativeThreadId, priority);
}

void ThreadContext::attachNative(bool applyNow) {
    std::lock_guard<std::mutex> guard(lock);
    nativeThreadId = platform::currentNativeThreadId();
    // A new thread inherits its creator's scheduling; it starts with its own stored priority instead.
    if (applyNow) applyNative(nativeThreadId, priority);
}

void ThreadContext::detachNative() {
    // The kernel id may be given to another thread once this one has ended.
    std::lock_guard<std::mutex> guard(lock);
    nativeThreadId = 0;
}

} // namespace vorn
