/*
 * Checks, in builds without NDEBUG, that each thread takes its ranked locks in rising rank. Every
 * Taken records its rank and lock in a list kept per thread. When the lock is not held already, it
 * compares the new rank with every entry in that list. Its destructor removes that entry. A broken
 * order goes to report, which passes it to the handler given to setViolationHandler, or else
 * prints it and aborts.
 */
#include "zelservice/systems/LockOrder.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <vector>

namespace {

#ifdef NDEBUG
const bool checked = false;
#else
const bool checked = true;
#endif

struct Held {
    LockOrder::Rank rank;
    const void* lock;
};

// The marked locks the thread holds, in the order it took them.
thread_local std::vector<Held> held;

std::mutex handlerMutex;
LockOrder::ViolationHandler handler;

// The handler is copied under handlerMutex and called after the mutex is released. A handler that
// calls setViolationHandler therefore does not block on the non-recursive mutex.
void report(const std::string& violation) {
    LockOrder::ViolationHandler current;
    {
        std::lock_guard<std::mutex> lock(handlerMutex);
        current = handler;
    }
    if (current) {
        current(violation);
        return;
    }
    std::fprintf(stderr, "Lock order broken: %s\n", violation.c_str());
    std::abort();
}

} // namespace

LockOrder::Taken::Taken(Rank rank, const void* taken) : lock(taken) {
    if (!checked) return;
    // A lock taken again is fine whatever was taken since: the thread holds it already.
    bool again = false;
    for (const Held& h : held)
        again = again || h.lock == taken;
    if (!again) {
        for (const Held& h : held) {
            // Equal ranks count as out of order, so two different command locks held at once are
            // reported. Each higher or equal entry gives its own report.
            if (h.rank >= rank) report("taking " + nameOf(rank) + " while holding " + nameOf(h.rank));
        }
    }
    // This is pushed even when the lock is taken again, so every Taken has one entry for its
    // destructor to remove.
    held.push_back(Held{rank, taken});
}

LockOrder::Taken::~Taken() {
    if (!checked) return;
    // The search starts from the newest entry, so the latest mark for a lock taken twice goes
    // first.
    for (auto h = held.rbegin(); h != held.rend(); ++h) {
        if (h->lock == lock) {
            held.erase(std::next(h).base());
            return;
        }
    }
}

bool LockOrder::isChecked() {
    return checked;
}

std::string LockOrder::nameOf(Rank rank) {
    switch (rank) {
    case COMMAND_LOCK:
        return "a system's command lock";
    case BUS_LISTENERS:
        return "the station link's listener set";
    case SCHEDULER_LISTENERS:
        return "the signal scheduler's listener set";
    case SHORT_CIRCUIT_LOCK:
        return "the station's short-circuit lock";
    case SYSTEM_LISTENERS:
        return "a system's listener set";
    case SERVICE_LISTENERS:
        return "the service's listener set";
    case OUTPUT_LOCK:
        return "a protocol handler's output lock";
    }
    return "lock of rank " + std::to_string(static_cast<int>(rank));
}

void LockOrder::setViolationHandler(ViolationHandler replacement) {
    std::lock_guard<std::mutex> lock(handlerMutex);
    handler = std::move(replacement);
}
