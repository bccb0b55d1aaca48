/*
 * Runs one client's calls on a DeviceBackend. open claims the backend atomically, so at most one
 * session serves it at a time. submit runs a call that never waits on the calling thread, and
 * queues any other for worker threads, starting a new worker when the queue outgrows the idle
 * ones. Each call's DeviceCancel stays in inFlight under its id, so cancel and close can reach it.
 * run turns the backend's result into a DeviceResponse for the sink. close cancels, joins, waits
 * for inline calls, then releases the claim.
 */
#include "vorn/DeviceSession.h"

#include <cerrno>
#include <exception>
#include <utility>

namespace vorn {

std::unique_ptr<DeviceSession> DeviceSession::open(std::shared_ptr<DeviceBackend> backend, Sink sink) {
    bool expected = false;
    // Moves claimed from false to true or fails; a second open while claimed gets null. Only close
    // gives the claim back.
    if (!backend->claimed.compare_exchange_strong(expected, true)) return nullptr;
    std::unique_ptr<DeviceSession> session(new DeviceSession(std::move(backend), std::move(sink)));
    session->backend->open();
    return session;
}

DeviceSession::DeviceSession(std::shared_ptr<DeviceBackend> served, Sink output)
    : backend(std::move(served)), sink(std::move(output)), idle(0), runningHere(0), closing(false),
      closed(false) {}

DeviceSession::~DeviceSession() {
    close();
}

bool DeviceSession::submit(DeviceRequest request) {
    if (request.id == 0 ||
        (request.op != deviceRead && request.op != deviceWrite && request.op != deviceControl)) {
        return false;
    }
    std::unique_lock<std::mutex> lock(mutex);
    // A duplicate id is refused only while its call is in flight; once erased, the id may be used
    // again.
    if (closing || inFlight.count(request.id) != 0) return false;
    if (!backend->mayWait(request.op, request.code)) {
        // Answered here and now: a hand-over to a worker would cost more than the call.
        std::shared_ptr<DeviceCancel> cancelled = std::make_shared<DeviceCancel>();
        inFlight[request.id] = cancelled;
        // runningHere lets close wait for this inline call; the inFlight entry keeps it
        // cancellable meanwhile.
        ++runningHere;
        lock.unlock();
        DeviceResponse response = run(request, *cancelled);
        lock.lock();
        inFlight.erase(request.id);
        // The answer is dropped if close began while the call ran, but the count is still lowered
        // and ranHere signalled, or close would wait forever.
        if (!closing) {
            lock.unlock();
            sink(response);
            lock.lock();
        }
        --runningHere;
        ranHere.notify_all();
        return true;
    }
    Call call{std::move(request), std::make_shared<DeviceCancel>()};
    inFlight[call.request.id] = call.cancel;
    queue.push_back(std::move(call));
    // Every idle worker takes one call; a call beyond them gets a worker of its own, so that no call
    // waits behind a read that waits for its device.
    if (queue.size() > idle) {
        try {
            workers.emplace_back(&DeviceSession::work, this);
        } catch (const std::exception&) {
            // No thread to run it: the call never started.
            inFlight.erase(queue.back().request.id);
            queue.pop_back();
            return false;
        }
    } else {
        queued.notify_one();
    }
    return true;
}

void DeviceSession::cancel(uint32_t id) {
    std::shared_ptr<DeviceCancel> target;
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = inFlight.find(id);
        if (it == inFlight.end()) return;
        target = it->second;
    }
    // Called outside the session mutex: cancel takes the backend's wait mutex. The shared_ptr copy
    // keeps the DeviceCancel alive even if the call ends and is erased meanwhile.
    target->cancel();
}

void DeviceSession::close() {
    std::vector<std::shared_ptr<DeviceCancel>> running;
    std::vector<std::thread> stopping;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (closed) return;
        closed = true;
        closing = true;
        for (auto& entry : inFlight)
            running.push_back(entry.second);
        // Queued calls that never started are dropped unrun; the sink gets nothing for them.
        queue.clear();
        stopping.swap(workers);
        queued.notify_all();
    }
    for (auto& call : running)
        call->cancel();
    // Every worker returns once closing is set. submit refuses from now on, so no new worker is
    // added behind this swap.
    for (auto& worker : stopping)
        worker.join();
    {
        std::unique_lock<std::mutex> lock(mutex);
        ranHere.wait(lock, [this] { return runningHere == 0; });
    }
    // Runs only after no call runs, as DeviceBackend::close expects. claimed is reset last, so the
    // next open finds the device already closed.
    backend->close();
    backend->claimed = false;
}

void DeviceSession::work() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        // idle includes this worker only while it waits, which is what submit compares the queue
        // against.
        ++idle;
        queued.wait(lock, [this] { return closing || !queue.empty(); });
        --idle;
        // closing is checked before the queue, so a closing session's workers exit even with calls
        // queued.
        if (closing) return;
        Call call = std::move(queue.front());
        queue.pop_front();
        lock.unlock();
        DeviceResponse response = run(call.request, *call.cancel);
        lock.lock();
        inFlight.erase(call.request.id);
        // A closing session drops what its calls answer.
        if (closing) return;
        lock.unlock();
        sink(response);
        lock.lock();
    }
}

DeviceResponse DeviceSession::run(const DeviceRequest& request, DeviceCancel& cancel) {
    DeviceResult result;
    // A call cancelled before it started, e.g. while queued, answers ECANCELED without reaching
    // the backend.
    if (cancel.isCancelled()) {
        result = DeviceResult::failed(ECANCELED);
    } else {
        try {
            switch (request.op) {
            case deviceRead:
                result = backend->read(request.outSize, cancel);
                break;
            case deviceWrite:
                result = backend->write(request.input, cancel);
                break;
            default:
                result = backend->ioControl(request.code, request.input, request.outSize, cancel);
                break;
            }
        } catch (const std::exception&) {
            // A device that fails inside must not take the session's thread with it.
            result = DeviceResult::failed(EIO);
        }
    }
    DeviceResponse response;
    response.id = request.id;
    response.status = result.status;
    // On failure, count stays 0 and output empty. A read or control answer's count is its output
    // size (5 bytes give count 5); a write keeps the backend's count with no output.
    if (result.status == 0) {
        if (request.op == deviceWrite) {
            response.count = result.count;
        } else {
            response.output = std::move(result.output);
            response.count = static_cast<uint32_t>(response.output.size());
        }
    }
    return response;
}

} // namespace vorn
