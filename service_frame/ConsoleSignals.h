#pragma once

#include <cstdint>
#include <functional>

// The console's stop events of a service: Ctrl+C, Ctrl+Break, console closed and system shutdown stop
// it; the others are not its. Only the signal thread takes them, and the handler only asks the service
// to stop: the main thread does the stopping.
class ConsoleSignals {
public:
    // shutDown: asks the service to stop; called on the signal thread, so it must be safe there.
    explicit ConsoleSignals(std::function<void()> shutDown);
    // Ends the signal thread, which calls this object, when cleanUp has not.
    ~ConsoleSignals();
    ConsoleSignals(const ConsoleSignals&) = delete;
    ConsoleSignals& operator=(const ConsoleSignals&) = delete;

    // Blocks the stop signals in the calling thread. Called in main before any other thread exists:
    // threads inherit the mask, so that only the signal thread takes these signals.
    void block();
    // Starts the signal thread, which hands each event to consoleHandler. Throws vorn::NativeException
    // when block failed or the thread does not start.
    void install();
    // Ends the signal thread and waits for it; nothing when none runs.
    void cleanUp();

    // One console event: shutDown for the four stop events, which are answered true; false otherwise.
    bool consoleHandler(uint32_t event);

private:
    std::function<void()> shutDown;
    int blockError = 0;
};
