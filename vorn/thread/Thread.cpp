#include "vorn/thread/Thread.h"

#include <exception>
#include <mutex>

#include "vorn/core/Exception.h"
#include "vorn/platform/ThreadPlatform.h"
#include "vorn/platform/WaitObject.h"
#include "vorn/thread/HighResolutionTimerException.h"
#include "vorn/thread/IllegalThreadStateException.h"
#include "vorn/thread/InterruptException.h"

namespace vorn {

Pointer<ThreadGroup> Thread::pDefaultThreadGroup;
uint32_t Thread::uSetMinHighResolution = 0;
const uint32_t Thread::tlsIndex = 0;

namespace {

// The calling thread's share of its context: set by the thread procedure for library threads, made
// on demand for other threads.
thread_local Pointer<ThreadContext>* contextSlot = nullptr;

// Frees the on-demand context of a thread the library did not start when that thread ends.
struct ForeignThreadExit {
    bool armed = false;
    ~ForeignThreadExit() {
        if (!armed || contextSlot == nullptr) return;
        Pointer<ThreadContext>* reference = contextSlot;
        contextSlot = nullptr;
        (*reference)->detachNative();
        platform::fromHandle<platform::WaitObject>(~(*reference)->exitEvent)->set();
        delete reference;
    }
};
thread_local ForeignThreadExit foreignThreadExit;

// Guards the default group and the timer period against init and clean on other threads.
std::mutex staticsLock;
std::atomic<int> processPriorityClass{Thread::NORMAL_CLASS};

platform::WaitObject* waitObject(const ResourceManager& handle) {
    return platform::fromHandle<platform::WaitObject>(~handle);
}

// Waits for the object or the caller's interrupt, the object first so that it wins when both are set.
// true when the object was signalled, false on time-out.
bool interruptibleWait(const ResourceManager& object, uint32_t timeout) {
    Pointer<ThreadContext> caller = Thread::getCurrentThreadContext();
    platform::WaitObject* objects[] = {waitObject(object), waitObject(caller->interruptEvent)};
    int result = platform::WaitObject::waitAny(objects, 2, timeout);
    if (result == 1) throw InterruptException(caller->threadId);
    return result == 0;
}

void interruptibleSleep(uint32_t ms) {
    Pointer<ThreadContext> caller = Thread::getCurrentThreadContext();
    platform::WaitObject* interrupt = waitObject(caller->interruptEvent);
    if (platform::WaitObject::waitAny(&interrupt, 1, ms) == 0) throw InterruptException(caller->threadId);
}

platform::TimerCaps readTimerCaps() {
    platform::TimerCaps caps{};
    if (!platform::getTimerCaps(caps)) throw HighResolutionTimerException();
    return caps;
}

bool isPriority(int value) {
    switch (value) {
    case Thread::IDLE:
    case Thread::LOWEST:
    case Thread::BELOW_NORMAL:
    case Thread::NORMAL:
    case Thread::ABOVE_NORMAL:
    case Thread::HIGHEST:
    case Thread::TIME_CRITICAL:
        return true;
    default:
        return false;
    }
}

bool isPriorityClass(int value) {
    return value == Thread::IDLE_CLASS || value == Thread::NORMAL_CLASS || value == Thread::HIGH_CLASS ||
           value == Thread::REALTIME_CLASS;
}

const uint32_t invalidParameter = 22; // EINVAL

void threadProc(void* parameter) {
    Pointer<ThreadContext>* reference = static_cast<Pointer<ThreadContext>*>(parameter);
    contextSlot = reference;
    ThreadContext& context = **reference;
    Pointer<ThreadGroup> group = context.group;
    ResourceManager exitEvent = context.exitEvent;
    context.attachNative(true);
    try {
        context.runnable->run();
    } catch (std::exception& e) {
        Pointer<ThreadListener> listener = context.getThreadListener();
        if (!listener.isNull()) listener->notifyException(e);
    } catch (...) {
        // Dropped like the others: whatever leaves run must end this thread only, not the process.
    }
    context.detachNative();
    context.state = Thread::FINISHED;
    contextSlot = nullptr;
    delete reference;
    if (!group.isNull()) group->remove(exitEvent);
    group.setNull();
    // The very last step: a join that sees it knows this thread is done with the library.
    waitObject(exitEvent)->set();
}

} // namespace

Thread::Thread(Pointer<Runnable> runnable, Pointer<ThreadGroup> group) {
    init(runnable, group);
}

Thread::Thread(Pointer<Runnable> runnable) {
    Pointer<ThreadGroup> group;
    {
        std::lock_guard<std::mutex> lock(staticsLock);
        group = pDefaultThreadGroup;
    }
    init(runnable, group);
}

Thread::Thread(Pointer<ThreadContext> threadContext) : context(threadContext) {}

Thread::~Thread() {}

void Thread::init(Pointer<Runnable> runnable, Pointer<ThreadGroup> group) {
    context = DynamicPointer<ThreadContext>(new ThreadContext());
    context->runnable = runnable;
    startParameter = DynamicPointer<ContextParameterHolder>(
        new ContextParameterHolder(new Pointer<ThreadContext>(context)));
    if (!group.isNull()) {
        group->add();
        // Set only once counted, so that releasing the start parameter never removes an uncounted member.
        context->group = group;
    }
}

void Thread::start() {
    int expected = CREATED;
    if (startParameter.isNull() || !context->state.compare_exchange_strong(expected, RUNNING))
        throw IllegalThreadStateException(context->threadId);
    Pointer<ThreadContext>* reference = startParameter->take();
    int error = platform::startThread(&threadProc, reference);
    if (error != 0) {
        startParameter->putBack(reference);
        context->state = CREATED;
        throw NativeException(static_cast<uint32_t>(error));
    }
}

bool Thread::join(uint32_t timeout) {
    return interruptibleWait(context->exitEvent, timeout);
}

bool Thread::join() {
    return join(INFINITE);
}

void Thread::awaitEnd() {
    if (getState() == CREATED) return;
    bool interrupted = false;
    for (;;) {
        try {
            join();
            break;
        } catch (const InterruptException&) {
            interrupted = true;
            clearInterrupt();
        }
    }
    if (interrupted) currentThread().interrupt();
}

void Thread::interrupt() {
    // The flag first, so that a thread woken by the event always sees it set.
    context->interrupted = true;
    waitObject(context->interruptEvent)->set();
}

bool Thread::isInterrupted() const {
    return context->interrupted;
}

void Thread::resume() {
    context->getResumeEvent()->notify();
}

void Thread::setPriority(Priority priority) {
    if (!isPriority(priority)) throw NativeException(invalidParameter);
    context->setPriority(priority);
}

Thread::Priority Thread::getPriority() const {
    return static_cast<Priority>(context->getPriority());
}

Thread::State Thread::getState() const {
    return static_cast<State>(context->state.load());
}

uint32_t Thread::getId() const {
    return context->threadId;
}

std::string Thread::getName() const {
    return "Thread-Id:" + std::to_string(context->threadId);
}

Pointer<ThreadListener> Thread::getThreadListener() const {
    return context->getThreadListener();
}

void Thread::setThreadListener(Pointer<ThreadListener> listener) {
    context->setThreadListener(listener);
}

bool Thread::operator==(const Thread& other) const {
    return ~context == ~other.context;
}

bool Thread::operator!=(const Thread& other) const {
    return !(*this == other);
}

Thread Thread::currentThread() {
    return Thread(getCurrentThreadContext());
}

bool Thread::isCurrentInterrupted() {
    return getCurrentThreadContext()->interrupted;
}

int Thread::getInterruptPollDescriptor() {
    return waitObject(getCurrentThreadContext()->interruptEvent)->getPollDescriptor();
}

void Thread::clearInterrupt() {
    Pointer<ThreadContext> context = getCurrentThreadContext();
    context->interrupted = false;
    waitObject(context->interruptEvent)->reset();
}

void Thread::suspend() {
    Pointer<ThreadContext> context = getCurrentThreadContext();
    Pointer<Event> resumeEvent = context->getResumeEvent();
    context->state = SUSPENDED;
    try {
        resumeEvent->wait();
    } catch (const InterruptException&) {
        // An interrupt ends the suspension; it stays set for the next interruptible wait.
    }
    context->state = RUNNING;
}

Pointer<ThreadContext> Thread::getCurrentThreadContext() {
    if (contextSlot != nullptr) return *contextSlot;
    Pointer<ThreadContext> context = DynamicPointer<ThreadContext>(new ThreadContext());
    context->state = RUNNING;
    context->attachNative(false);
    contextSlot = new Pointer<ThreadContext>(context);
    foreignThreadExit.armed = true;
    return context;
}

uint32_t Thread::getTlsIndex() {
    return tlsIndex;
}

void Thread::init() {
    std::lock_guard<std::mutex> lock(staticsLock);
    if (uSetMinHighResolution == 0) {
        // Linux has no timer period to take for the process; the smallest one is only recorded.
        uSetMinHighResolution = readTimerCaps().periodMin;
    }
    pDefaultThreadGroup = DynamicPointer<ThreadGroup>(new ThreadGroup());
}

void Thread::clean() {
    Pointer<ThreadGroup> group;
    {
        std::lock_guard<std::mutex> lock(staticsLock);
        group = pDefaultThreadGroup;
    }
    if (!group.isNull()) {
        group->join();
        std::lock_guard<std::mutex> lock(staticsLock);
        pDefaultThreadGroup.setNull();
    }
    if (contextSlot != nullptr && (*contextSlot)->runnable.isNull()) {
        Pointer<ThreadContext>* reference = contextSlot;
        contextSlot = nullptr;
        delete reference;
    }
    std::lock_guard<std::mutex> lock(staticsLock);
    uSetMinHighResolution = 0;
}

Thread::PriorityClass Thread::getPriorityClass() {
    return static_cast<PriorityClass>(processPriorityClass.load());
}

void Thread::setPriorityClass(PriorityClass priorityClass) {
    if (!isPriorityClass(priorityClass)) throw NativeException(invalidParameter);
    processPriorityClass = priorityClass;
    // Linux has no process-wide level: the class shifts the priorities applied from now on, the
    // caller's own at once.
    getCurrentThreadContext()->applyPriority();
}

void Thread::sleep(uint32_t ms, bool highResolution) {
    if (!highResolution) {
        sleepNormalResolution(ms);
        return;
    }
    if (ms > getMaxHighResolutionTime()) {
        sleepNormalResolution(ms);
        return;
    }
    uint32_t periodMin = getMinHighResolutionTime();
    sleepHighResolution(ms < periodMin ? periodMin : ms);
}

void Thread::sleepNormalResolution(uint32_t ms) {
    interruptibleSleep(ms);
}

void Thread::sleepHighResolution(uint32_t ms) {
    // The wait's deadline is a precise kernel timer on the steady clock; no timer object is needed.
    interruptibleSleep(ms);
}

uint32_t Thread::getMinHighResolutionTime() {
    return readTimerCaps().periodMin;
}

uint32_t Thread::getMaxHighResolutionTime() {
    return readTimerCaps().periodMax;
}

} // namespace vorn
