#include "vorn/platform/WaitObject.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "vorn/core/Exception.h"

namespace vorn {
namespace platform {

namespace {
// Constant-initialised, so it is usable from any static initialiser and still valid while detached
// threads finish during process exit.
std::mutex waitLock;
} // namespace

struct WaitObject::Waiter {
    std::condition_variable wakeUp;
    bool woken = false;
};

WaitObject::WaitObject(bool resetsItself, bool initialState)
    : autoReset(resetsItself), signalled(initialState), eventFd(-1) {}

WaitObject::~WaitObject() {
    if (eventFd >= 0) ::close(eventFd);
}

void WaitObject::setSignalledLocked(bool state) {
    if (state == signalled) return;
    signalled = state;
    if (eventFd < 0) return;
    // The descriptor's counter is 1 exactly while the object is signalled.
    uint64_t value = 1;
    ssize_t done = state ? ::write(eventFd, &value, sizeof value) : ::read(eventFd, &value, sizeof value);
    (void)done;
}

void WaitObject::set() {
    std::lock_guard<std::mutex> lock(waitLock);
    setSignalledLocked(true);
    // Every waiter tests its objects again; for an auto-reset object the first one to take the lock
    // consumes the signal. Notified under the lock: a waiter frees its condition after it unregistered.
    for (Waiter* waiter : waiters) {
        waiter->woken = true;
        waiter->wakeUp.notify_one();
    }
}

void WaitObject::reset() {
    std::lock_guard<std::mutex> lock(waitLock);
    setSignalledLocked(false);
}

bool WaitObject::tryConsume() {
    WaitObject* self = this;
    return waitAny(&self, 1, 0) == 0;
}

int WaitObject::getPollDescriptor() {
    std::lock_guard<std::mutex> lock(waitLock);
    if (eventFd < 0) {
        int fd = ::eventfd(signalled ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (fd < 0) throw NativeException(static_cast<uint32_t>(errno));
        eventFd = fd;
    }
    return eventFd;
}

int WaitObject::waitAny(WaitObject* const* objects, std::size_t count, uint32_t timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const bool infinite = timeoutMs == INFINITE_TIMEOUT;
    const Clock::time_point deadline =
        infinite ? Clock::time_point() : Clock::now() + std::chrono::milliseconds(timeoutMs);

    std::unique_lock<std::mutex> lock(waitLock);
    Waiter waiter;
    bool registered = false;
    struct Registration {
        WaitObject* const* objects;
        std::size_t count;
        Waiter* waiter;
        bool& registered;
        ~Registration() {
            if (!registered) return;
            for (std::size_t i = 0; i < count; ++i) {
                std::vector<Waiter*>& list = objects[i]->waiters;
                list.erase(std::remove(list.begin(), list.end(), waiter), list.end());
            }
        }
    } registration{objects, count, &waiter, registered};

    bool timedOut = timeoutMs == 0;
    for (;;) {
        for (std::size_t i = 0; i < count; ++i) {
            WaitObject* object = objects[i];
            if (object->signalled) {
                if (object->autoReset) object->setSignalledLocked(false);
                return static_cast<int>(i);
            }
        }
        if (timedOut) return TIMED_OUT;
        if (!registered) {
            for (std::size_t i = 0; i < count; ++i)
                objects[i]->waiters.push_back(&waiter);
            registered = true;
        }
        waiter.woken = false;
        auto woken = [&waiter] { return waiter.woken; };
        if (infinite)
            waiter.wakeUp.wait(lock, woken);
        else
            timedOut = !waiter.wakeUp.wait_until(lock, deadline, woken);
    }
}

bool waitReadable(int descriptor, int timeoutMs) {
    pollfd entry{descriptor, POLLIN, 0};
    int result;
    do {
        result = ::poll(&entry, 1, timeoutMs);
    } while (result < 0 && errno == EINTR);
    return result > 0 && (entry.revents & POLLIN) != 0;
}

} // namespace platform
} // namespace vorn
