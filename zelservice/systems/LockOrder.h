#pragma once

#include <functional>
#include <string>

// The locks of ZelService whose order matters, lowest first. A thread takes a lock only while every
// ranked lock it holds ranks lower, or is that same lock again (the locks are re-entrant); a listener
// is called only with locks that rank below every lock it takes. The debug build checks this on every
// marked lock and ends the program at the first lock taken out of order, naming both; other builds
// check nothing.
class LockOrder {
public:
    enum Rank {
        // A system's command lock, held for a whole command, a start or a stop.
        COMMAND_LOCK = 10,
        // The station link's listener set, held by the bus reader while it hands an event on.
        BUS_LISTENERS = 20,
        // The signal scheduler's listener set, held while the station system hears of a short circuit
        // or a station error.
        SCHEDULER_LISTENERS = 30,
        // The station system's short-circuit lock.
        SHORT_CIRCUIT_LOCK = 40,
        // A system's listener set, held while the service hears of one of its events.
        SYSTEM_LISTENERS = 50,
        // The service's listener set, held for a whole fan-out to the protocol handlers.
        SERVICE_LISTENERS = 60,
        // A protocol handler's output lock, held while it queues or writes one line.
        OUTPUT_LOCK = 70
    };

    // Marks, for its lifetime, that the calling thread holds lock of that rank. Made before the lock is
    // taken, so that an order that could deadlock is found before it does.
    class Taken {
    public:
        Taken(Rank rank, const void* lock);
        ~Taken();
        Taken(const Taken&) = delete;
        Taken& operator=(const Taken&) = delete;

    private:
        const void* lock;
    };

    // Whether this build checks the order.
    static bool isChecked();
    static std::string nameOf(Rank rank);

    // Called with a description of a lock taken out of order; the default writes it to standard error
    // and aborts. An empty function restores the default.
    typedef std::function<void(const std::string& violation)> ViolationHandler;
    static void setViolationHandler(ViolationHandler handler);
};
