#include "vorn/platform/NativeMutex.h"

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "vorn/core/Exception.h"

namespace vorn {
namespace platform {

namespace {

// The kernel's id of the calling thread, asked for once per thread: every lock and unlock needs it,
// and each question is a system call.
int callingThreadId() {
    thread_local const int id = static_cast<int>(::gettid());
    return id;
}

#if defined(__SANITIZE_THREAD__)
#define VORN_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VORN_THREAD_SANITIZER 1
#endif
#endif

#if defined(VORN_THREAD_SANITIZER)
// ThreadSanitizer does not see pthread_mutex_clocklock, nor an abandoned mutex taken over by a timed
// lock, and would report every later unlock as one of a free mutex. Its build tries instead until the
// time is up: the try is one it sees, abandoned owner included. Nothing outside the tests waits for a
// mutex with a time limit.
int lockUntil(pthread_mutex_t* mutex, uint32_t timeoutMs) {
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        int error = pthread_mutex_trylock(mutex);
        if (error != EBUSY) return error;
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        // Counted in nanoseconds: in whole milliseconds per part, a negative nanosecond difference
        // rounds toward zero and the wait would end up to a millisecond early.
        const int64_t elapsedNs = (now.tv_sec - start.tv_sec) * 1000000000LL + (now.tv_nsec - start.tv_nsec);
        if (elapsedNs >= static_cast<int64_t>(timeoutMs) * 1000000LL) return ETIMEDOUT;
        const timespec pause = {0, 1000000};
        nanosleep(&pause, nullptr);
    }
}
#else
int lockUntil(pthread_mutex_t* mutex, uint32_t timeoutMs) {
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    return pthread_mutex_clocklock(mutex, CLOCK_MONOTONIC, &deadline);
}
#endif

} // namespace

struct NativeMutex::State {
    pthread_mutex_t mutex;
};

NativeMutex::NativeMutex() : state(new State), owner(0), depth(0) {
    pthread_mutexattr_t attributes;
    int error = pthread_mutexattr_init(&attributes);
    if (error != 0) throw NativeException(static_cast<uint32_t>(error));
    error = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    if (error == 0) error = pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    if (error == 0) error = pthread_mutex_init(&state->mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    if (error != 0) throw NativeException(static_cast<uint32_t>(error));
}

NativeMutex::~NativeMutex() {
    // A robust mutex that is still locked sits in its owner's robust list, which the owner's thread
    // library and the kernel at thread exit write through. Freeing it then would corrupt memory, so
    // the caller's own levels are released first, and a mutex held by another thread is left as it is.
    try {
        while (owner.load() == callingThreadId() && depth > 0)
            unlock();
    } catch (const NativeException&) {
        // Not the owner after all (a thread id reused after the owner ended): left as it is below.
    }
    if (owner.load() != 0) {
        (void)state.release();
        return;
    }
    pthread_mutex_destroy(&state->mutex);
}

bool NativeMutex::lock(uint32_t timeoutMs) {
    int error;
    if (timeoutMs == 0) {
        error = pthread_mutex_trylock(&state->mutex);
    } else if (timeoutMs == INFINITE_TIMEOUT) {
        error = pthread_mutex_lock(&state->mutex);
    } else {
        error = lockUntil(&state->mutex, timeoutMs);
    }
    if (error == EOWNERDEAD) {
        // The owner ended while holding it; the caller takes it over as if it had been unlocked.
        pthread_mutex_consistent(&state->mutex);
        depth = 0;
        error = 0;
    }
    if (error == EBUSY || error == ETIMEDOUT) return false;
    if (error != 0) throw NativeException(static_cast<uint32_t>(error));
    if (depth++ == 0) owner.store(callingThreadId());
    return true;
}

void NativeMutex::unlock() {
    // Only the owner sets the owner to itself: anyone else is refused here, as the recursive mutex
    // would refuse it, without handing the mutex an unlock that is not its owner's.
    if (owner.load() != callingThreadId()) throw NativeException(static_cast<uint32_t>(EPERM));
    bool last = depth == 1;
    if (last) {
        depth = 0;
        owner.store(0);
    }
    int error = pthread_mutex_unlock(&state->mutex);
    if (error != 0) {
        if (last) {
            depth = 1;
            owner.store(callingThreadId());
        }
        throw NativeException(static_cast<uint32_t>(error));
    }
    if (!last) --depth;
}

} // namespace platform
} // namespace vorn
