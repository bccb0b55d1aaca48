/*
 * Wraps a platform WaitObject shared through a ResourceManager handle, and makes every wait also
 * watch the calling thread's interrupt event.
 */
#include "vorn/thread/Event.h"

#include "vorn/platform/WaitObject.h"
#include "vorn/thread/InterruptException.h"
#include "vorn/thread/Thread.h"
#include "vorn/thread/ThreadContext.h"

namespace vorn {

namespace {
platform::WaitObject* waitObject(const ResourceManager& handle) {
    return platform::fromHandle<platform::WaitObject>(~handle);
}
} // namespace

// The default is auto-reset and starts unsignalled.
Event::Event() {
    init(true, false);
}

Event::Event(bool autoReset) {
    init(autoReset, false);
}

Event::Event(bool autoReset, bool initialState) {
    init(autoReset, initialState);
}

Event::~Event() {}

void Event::init(bool autoReset, bool initialState) {
    handle = ResourceManager(platform::toHandle(new platform::WaitObject(autoReset, initialState)));
}

void Event::notify() {
    waitObject(handle)->set();
}

void Event::reset() {
    waitObject(handle)->reset();
}

bool Event::wait(uint32_t timeout) {
    Pointer<ThreadContext> context = Thread::getCurrentThreadContext();
    // The own event comes first, so that it wins over an interrupt that arrives at the same time.
    platform::WaitObject* objects[] = {waitObject(handle), waitObject(context->interruptEvent)};
    int result = platform::WaitObject::waitAny(objects, 2, timeout);
    // Index 1 is the thread's interrupt event; any result other than 0 or 1 counts as a time-out.
    if (result == 1) throw InterruptException(context->threadId);
    return result == 0;
}

bool Event::wait() {
    return wait(INFINITE);
}

int Event::getPollDescriptor() const {
    return waitObject(handle)->getPollDescriptor();
}

bool Event::consumeSignal() {
    return waitObject(handle)->tryConsume();
}

} // namespace vorn
