#pragma once

#include "vorn/DeviceBackend.h"
#include "vorn/DeviceProtocol.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vorn {

// One open handle on a device backend: runs the client's calls, each that may wait on a thread of its
// own so that a waiting read does not hold up the others, one that never waits (DeviceBackend::mayWait)
// at once on the submitting thread, and hands every answer to the sink as it completes, in any order.
// Serves the in-process devices and the device server alike.
class DeviceSession {
public:
    typedef std::function<void(const DeviceResponse&)> Sink;

    // Opens backend for one client; null when another client has it open. The sink is called from the
    // session's threads, never after close has returned.
    static std::unique_ptr<DeviceSession> open(std::shared_ptr<DeviceBackend> backend, Sink sink);

    DeviceSession(const DeviceSession&) = delete;
    DeviceSession& operator=(const DeviceSession&) = delete;
    ~DeviceSession();

    // Starts a read, write or I/O control call; false when the request is no such call, when its id
    // is 0 or already in flight, when the session is closed or no thread can be had for it. A call that
    // never waits has run and been answered when this returns.
    bool submit(DeviceRequest request);
    // Ends the named call early: it answers ECANCELED unless its own answer is already under way.
    // An id not in flight is ignored.
    void cancel(uint32_t id);
    // Cancels every call, waits until none runs, drops their answers and releases the device. Must
    // not be called from the sink.
    void close();

private:
    struct Call {
        DeviceRequest request;
        std::shared_ptr<DeviceCancel> cancel;
    };

    DeviceSession(std::shared_ptr<DeviceBackend> backend, Sink sink);
    void work();
    DeviceResponse run(const DeviceRequest& request, DeviceCancel& cancel);

    std::shared_ptr<DeviceBackend> backend;
    Sink sink;
    std::mutex mutex;
    std::condition_variable queued;
    std::deque<Call> queue;
    std::map<uint32_t, std::shared_ptr<DeviceCancel>> inFlight;
    std::vector<std::thread> workers;
    size_t idle;
    // Calls running on their submitting threads; close waits for them too.
    size_t runningHere;
    std::condition_variable ranHere;
    bool closing;
    bool closed;
};

} // namespace vorn
