#pragma once

#include <cstdint>
#include <functional>

namespace vorn {
namespace platform {

// The console control events of a service in their Linux form: SIGINT (Ctrl+C), SIGQUIT (Ctrl+Break),
// SIGHUP (console closed) and SIGTERM (system shutdown) arrive as the console events 0, 1, 2 and 6.
// No work runs in a signal handler: the four signals stay blocked in every thread, and one thread of
// this class takes them with sigwait and passes them on.
class ProcessSignals {
public:
    enum ConsoleEvent : uint32_t { CTRL_C = 0, CTRL_BREAK = 1, CTRL_CLOSE = 2, SHUTDOWN = 6 };

    using Handler = std::function<void(uint32_t event)>;

    // Blocks the four signals in the calling thread. Call it before the first other thread starts:
    // threads inherit the mask, so none of them can be ended by one of these signals. Returns 0 or the
    // system error code.
    static int blockStopSignals();

    // Starts the thread that takes the four signals and calls handler with the event of each, one at
    // a time, in the order they came; a handler that throws loses only that event. Returns 0 or the
    // system error code (EBUSY while the thread already runs).
    static int startSignalThread(Handler handler);

    // Ends that thread and waits for it. Signals that come afterwards stay pending, unhandled.
    static void stopSignalThread();
};

} // namespace platform
} // namespace vorn
