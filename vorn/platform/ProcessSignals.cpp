#include "vorn/platform/ProcessSignals.h"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <pthread.h>
#include <signal.h>

namespace vorn {
namespace platform {

namespace {

std::mutex threadLock;
std::thread waiter;
std::atomic<bool> stopping{false};

sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGQUIT);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGTERM);
    return set;
}

uint32_t consoleEventOf(int signal) {
    switch (signal) {
    case SIGINT:
        return ProcessSignals::CTRL_C;
    case SIGQUIT:
        return ProcessSignals::CTRL_BREAK;
    case SIGHUP:
        return ProcessSignals::CTRL_CLOSE;
    default:
        return ProcessSignals::SHUTDOWN;
    }
}

void takeSignals(const ProcessSignals::Handler& handler) {
    sigset_t set = stopSignals();
    // sigwait needs them blocked here too, whatever the starting thread did.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    for (;;) {
        int signal = 0;
        if (sigwait(&set, &signal) != 0) {
            return;
        }
        // stopSignalThread wakes this thread with a signal of the set after raising the flag.
        if (stopping.load()) {
            return;
        }
        try {
            handler(consoleEventOf(signal));
        } catch (...) {
            // The next signal must still be taken; this one is lost.
        }
    }
}

} // namespace

int ProcessSignals::blockStopSignals() {
    sigset_t set = stopSignals();
    return pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int ProcessSignals::startSignalThread(Handler handler) {
    std::lock_guard<std::mutex> lock(threadLock);
    if (waiter.joinable()) {
        return EBUSY;
    }
    stopping = false;
    try {
        waiter = std::thread(takeSignals, std::move(handler));
    } catch (const std::system_error& e) {
        return e.code().value();
    }
    return 0;
}

void ProcessSignals::stopSignalThread() {
    std::lock_guard<std::mutex> lock(threadLock);
    if (!waiter.joinable()) {
        return;
    }
    stopping = true;
    // Directed at the waiter alone, so it cannot reach any other thread.
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
}

} // namespace platform
} // namespace vorn
