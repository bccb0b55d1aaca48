#pragma once

#include <map>
#include <string>
#include <vector>

#include "vorn/core/Pointer.h"
#include "vorn/log/Logger.h"
#include "vorn/thread/Thread.h"
#include "zelservice/systems/RunnableTimer.h"

class DecoderDto;
class DigitalSystem;

// The pending switch-offs of a command station's accessory outputs: at most one per address and
// protocol (the outputs of an address share it), each on a one-shot timer of its own.
//
// Everything but cancelAll runs inside a Set of a Decoder, under the system's command lock; the
// manager never waits for a timer thread there. A switch-off that a later Set overtakes is dropped,
// even when its delay ran out while that Set held the lock.
class DecoderTimeoutManager {
public:
    // system: not owned (the station passes itself).
    explicit DecoderTimeoutManager(vorn::Pointer<DigitalSystem> system);
    // Cancels and waits as cancelAll does.
    ~DecoderTimeoutManager();
    DecoderTimeoutManager(const DecoderTimeoutManager&) = delete;
    DecoderTimeoutManager& operator=(const DecoderTimeoutManager&) = delete;

    // With the Set request as executed: drops the address's pending switch-off and starts a new one
    // when the request switches on with a Timeout other than 0.
    void manage(vorn::Pointer<DecoderDto> decoder);
    void deleteTimer(vorn::Pointer<DecoderDto> decoder);
    // The order switches the request's port to level 0 after its Timeout in milliseconds.
    void createTimer(vorn::Pointer<DecoderDto> decoder);

    // The pending switch-off of the object's address and protocol, or null. Under the command lock.
    vorn::Pointer<RunnableTimer> getTimer(vorn::Pointer<DecoderDto> decoder);

    // Cancels every pending switch-off and waits until every timer thread has ended, so that no job
    // touches the system afterwards. The station calls it first thing in its destructor; it must not
    // hold the command lock (a due job may be waiting for it).
    void cancelAll();

private:
    std::map<std::string, vorn::Pointer<RunnableTimer>> timers;
    vorn::Pointer<DigitalSystem> system;
    // Timer threads that may still run a job, cancelled ones included, for cancelAll to wait for.
    std::vector<vorn::Thread> threads;

    static vorn::Logger logger;
};
