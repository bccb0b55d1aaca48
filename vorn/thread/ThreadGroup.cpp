/*
 * Pairs an atomic member count, changed under the mutex, with an Event that is set while the count
 * is 0. A member calls remove before it signals its own exit event, so join waits first for the
 * Event and then for the exit event of the member that emptied the group.
 */
#include "vorn/thread/ThreadGroup.h"

#include "vorn/platform/WaitObject.h"
#include "vorn/thread/InterruptException.h"
#include "vorn/thread/Synchronizer.h"
#include "vorn/thread/Thread.h"
#include "vorn/thread/ThreadContext.h"

namespace vorn {

ThreadGroup::ThreadGroup() : count(0), event(false, true) {}

ThreadGroup::~ThreadGroup() {}

void ThreadGroup::add() {
    Synchronizer synchronizer(mutex);
    // Reset only on the step from 0 to 1, so join blocks from the first member on.
    if (count.load() == 0) event.reset();
    ++count;
}

void ThreadGroup::remove(const ResourceManager& exitEvent) {
    Synchronizer synchronizer(mutex);
    if (--count == 0) {
        lastHandle = exitEvent;
        event.notify();
    }
}

uint32_t ThreadGroup::size() const {
    return count.load();
}

void ThreadGroup::join() {
    event.wait();
    ResourceManager last;
    {
        Synchronizer synchronizer(mutex);
        last = lastHandle;
    }
    // Empty when the last member never ran or an earlier join has already waited for it.
    if (~last == nullptr) return;
    Pointer<ThreadContext> caller = Thread::getCurrentThreadContext();
    platform::WaitObject* objects[] = {platform::fromHandle<platform::WaitObject>(~last),
                                       platform::fromHandle<platform::WaitObject>(~caller->interruptEvent)};
    // The exit event comes first, so it wins when the caller's interrupt is set too.
    if (platform::WaitObject::waitAny(objects, 2, platform::WaitObject::INFINITE_TIMEOUT) == 1)
        throw InterruptException(caller->threadId);
    Synchronizer synchronizer(mutex);
    // A member that emptied the group again meanwhile stays recorded for the next join.
    if (~lastHandle == ~last) lastHandle = ResourceManager();
}

} // namespace vorn
