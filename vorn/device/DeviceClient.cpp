#include "vorn/device/DeviceClient.h"

#include "vorn/core/VornNls.h"
#include "vorn/device/DeviceRegistry.h"
#include "vorn/device/DeviceSession.h"
#include "vorn/platform/DevicePoll.h"
#include "vorn/platform/UnixSocket.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

namespace vorn {

namespace {

typedef std::chrono::steady_clock Clock;

} // namespace

struct DeviceClient::Call {
    uint8_t op = 0;
    bool background = false;
    // The caller sent a cancel: it waits for the call's end, whoever reads.
    bool cancelled = false;
    // The caller waits for another reader, in poll on wake or else on the condition.
    bool following = false;
    Event* wake = nullptr; // signalled with done, and when the reading falls to the caller
    bool done = false;
    int32_t status = 0;
    uint32_t count = 0;
    std::string output;
};

class DeviceClient::Transport {
public:
    virtual ~Transport() = default;
    // Returns 0 or an errno value.
    virtual int send(const DeviceRequest& request) = 0;
    // Ends the connection at once, without waiting for the device; safe from any thread.
    virtual void abort() = 0;
    // Returns once the device is released and nothing more is delivered. With callers that read, they
    // have read the end or given it up, and none reads any more.
    virtual void close() = 0;
    // For a transport whose answers the callers read: the descriptor that is readable when answers
    // (or the end) have come, else -1.
    virtual int descriptor() const { return -1; }
    // Takes what has come without waiting and delivers every whole answer to client; 0, or the error
    // that ends the connection (ECONNRESET at its end). Only one caller at a time.
    virtual int receive(DeviceClient& /*client*/) { return 0; }
    // No more requests: the device server releases the device and closes its end.
    virtual void endSending() {}
};

class DeviceClient::LocalTransport : public Transport {
public:
    explicit LocalTransport(std::unique_ptr<DeviceSession> local) : session(std::move(local)) {}

    int send(const DeviceRequest& request) override {
        if (request.op == deviceCancel) {
            session->cancel(request.code);
            return 0;
        }
        return session->submit(request) ? 0 : ECONNRESET;
    }

    // A device of this process answers into calls that are no longer there; close waits for it.
    void abort() override {}

    void close() override { session->close(); }

private:
    std::unique_ptr<DeviceSession> session;
};

class DeviceClient::SocketTransport : public Transport {
public:
    // Connects and reads the device's status frame.
    int connect(const std::string& path) {
        if (int error = socket.connect(path)) return error;
        unsigned char header[4];
        if (int error = socket.receiveAll(header, sizeof header)) return error;
        uint32_t length = DeviceProtocol::frameLength(header);
        if (length < DeviceProtocol::responseHeaderSize || length > DeviceProtocol::frameLimit) return EPROTO;
        std::string body(length, '\0');
        if (int error = socket.receiveAll(&body[0], length)) return error;
        DeviceResponse status;
        if (!DeviceProtocol::decode(body, status)) return EPROTO;
        if (status.id != 0 || status.count != 0 || !status.output.empty()) return EPROTO;
        return status.status;
    }

    int send(const DeviceRequest& request) override {
        std::string frame = DeviceProtocol::encode(request);
        std::lock_guard<std::mutex> sending(sendMutex);
        {
            // Once closed, the descriptor's number may belong to anything else of this process.
            std::lock_guard<std::mutex> lock(stateMutex);
            if (!socket.isOpen() || closing) return EBADF;
        }
        int error = socket.sendAll(frame.data(), frame.size());
        if (error != 0) {
            // A frame sent in part leaves the stream unusable: end it, so that the reader fails every call.
            // Not when the send failed because close has shut the sending side: close still waits for
            // the device server to release the device, and that wait needs the receiving side.
            std::lock_guard<std::mutex> lock(stateMutex);
            if (!closing && socket.isOpen()) socket.shutdown();
        }
        return error;
    }

    // Also wakes a send that waits for room, and the reader's wait.
    void abort() override {
        std::lock_guard<std::mutex> lock(stateMutex);
        if (socket.isOpen()) socket.shutdown();
    }

    void endSending() override {
        std::lock_guard<std::mutex> lock(stateMutex);
        closing = true;
        if (socket.isOpen()) socket.shutdownSending();
    }

    void close() override {
        std::lock_guard<std::mutex> sending(sendMutex);
        std::lock_guard<std::mutex> lock(stateMutex);
        socket.close();
    }

    int descriptor() const override { return socket.getDescriptor(); }

    int receive(DeviceClient& client) override {
        // Whatever has come, in chunks, until nothing more is there: several answers often come at once.
        char chunk[4096];
        for (;;) {
            size_t received = 0;
            int error = socket.receiveAvailable(chunk, sizeof chunk, received);
            if (error == EAGAIN) break;
            if (error != 0) return error;
            inbox.append(chunk, received);
            if (received < sizeof chunk) break;
        }
        size_t at = 0;
        while (inbox.size() - at >= 4) {
            uint32_t length = DeviceProtocol::frameLength(reinterpret_cast<const unsigned char*>(&inbox[at]));
            if (length < DeviceProtocol::responseHeaderSize || length > DeviceProtocol::frameLimit)
                return EPROTO;
            if (inbox.size() - at - 4 < length) break;
            DeviceResponse response;
            if (!DeviceProtocol::decode(inbox.substr(at + 4, length), response)) return EPROTO;
            at += 4 + length;
            client.deliver(std::move(response));
        }
        inbox.erase(0, at);
        return 0;
    }

private:
    // Received from by one reading caller at a time, and closed only once none reads and no send is
    // under way; sends one at a time under sendMutex, so that frames never mix; shut down under
    // stateMutex, which is never held while waiting.
    platform::UnixSocket socket;
    std::mutex sendMutex;
    std::mutex stateMutex;
    // Received bytes of an answer not yet whole.
    std::string inbox;
    // Close has shut the sending side (under stateMutex).
    bool closing = false;
};

NativeException DeviceClient::failure(int error) {
    return NativeException(VornNls::msg(19), static_cast<uint32_t>(error));
}

DeviceClient::DeviceClient()
    : nextId(1), lostError(0), closed(false), callersRead(false), reading(false), linkEnded(false) {}

DeviceClient::~DeviceClient() {
    close();
}

int DeviceClient::open(const std::string& path, std::shared_ptr<DeviceClient>& client) {
    std::string name;
    if (!DeviceProtocol::deviceName(path, name)) return ENOENT;
    std::shared_ptr<DeviceClient> opened(new DeviceClient());
    DeviceClient* raw = opened.get();
    if (std::shared_ptr<DeviceBackend> backend = DeviceRegistry::find(name)) {
        std::unique_ptr<DeviceSession> session =
            DeviceSession::open(backend, [raw](const DeviceResponse& response) { raw->deliver(response); });
        if (!session) return EBUSY;
        opened->transport.reset(new LocalTransport(std::move(session)));
    } else {
        std::unique_ptr<SocketTransport> transport(new SocketTransport());
        if (int error = transport->connect(DeviceProtocol::directory() + "/" + name)) return error;
        opened->transport = std::move(transport);
        opened->callersRead = true;
    }
    client = std::move(opened);
    return 0;
}

void DeviceClient::close() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (closed) return;
        closed = true;
    }
    lose(EBADF);
    if (!transport) return;
    if (callersRead) {
        // The device server closes its end once it has released the device; waiting for that lets the
        // next client open the device as soon as this returns. A server that does not is hung, and is
        // not waited for any longer.
        transport->endSending();
        awaitServerEnd(Clock::now() + std::chrono::milliseconds(cancelGraceMs));
    }
    transport->close();
}

void DeviceClient::awaitServerEnd(Clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex);
    while (!linkEnded) {
        const Clock::duration left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) break;
        if (reading) {
            // A caller still reads (its call failed, but it waits for the link): it sees the end too.
            completed.wait_until(lock, deadline);
            continue;
        }
        reading = true;
        lock.unlock();
        bool unused = false;
        int error = 0;
        readLink(static_cast<int32_t>(std::chrono::ceil<std::chrono::milliseconds>(left).count()), nullptr,
                 unused, error);
        lock.lock();
        reading = false;
        completed.notify_all();
        if (error != 0) break;
    }
    const bool ended = linkEnded;
    lock.unlock();
    if (!ended) transport->abort();
    // The end (or the abort) ends the wait of a caller that still reads, at once.
    lock.lock();
    completed.wait(lock, [this] { return !reading; });
}

void DeviceClient::deliver(DeviceResponse response) {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = calls.find(response.id);
    if (it == calls.end() || it->second->done) return;
    Call& call = *it->second;
    const bool consistent =
        call.op == deviceWrite ? response.output.empty() : response.output.size() == response.count;
    call.status = consistent ? response.status : EPROTO;
    call.count = response.count;
    call.output = std::move(response.output);
    call.done = true;
    // The reading caller delivers its own answer too; nobody waits for that one.
    if (!call.following && callersRead) return;
    completed.notify_all();
    if (call.wake != nullptr) {
        try {
            call.wake->notify();
        } catch (const std::exception&) {
            // The caller's poll then ends with its own event or never; done is set either way and
            // the condition above has woken a caller without an event.
        }
    }
}

void DeviceClient::lose(int error) {
    std::lock_guard<std::mutex> lock(mutex);
    if (lostError == 0) lostError = error;
    for (auto& entry : calls) {
        Call& call = *entry.second;
        if (call.done) continue;
        call.status = error;
        call.done = true;
        if (call.wake != nullptr) {
            try {
                call.wake->notify();
            } catch (const std::exception&) {
            }
        }
    }
    completed.notify_all();
}

void DeviceClient::abandon() {
    lose(ETIMEDOUT);
    transport->abort();
}

void DeviceClient::sendCancel(uint32_t id) {
    DeviceRequest cancel;
    cancel.id = id;
    cancel.op = deviceCancel;
    cancel.code = id;
    // Should the cancel not go out, the connection is broken, and its end fails the call anyway.
    transport->send(cancel);
}

bool DeviceClient::mayRead(const Call& call) const {
    return callersRead && !reading && !linkEnded && (!call.background || call.cancelled);
}

void DeviceClient::readLink(int32_t waitMs, Event* event, bool& eventReady, int& waitError) {
    platform::PollItem items[2];
    items[0].descriptor = transport->descriptor();
    size_t count = 1;
    if (event != nullptr) {
        items[1].descriptor = event->getPollDescriptor();
        count = 2;
    }
    if (int error = platform::pollDescriptors(items, count, waitMs)) {
        waitError = error;
        return;
    }
    eventReady = count == 2 && items[1].ready;
    if (!items[0].ready && !items[0].hangUp) return;
    if (int error = transport->receive(*this)) {
        transport->abort();
        lose(error);
        std::lock_guard<std::mutex> lock(mutex);
        linkEnded = true;
        completed.notify_all();
    }
}

void DeviceClient::leaveReading() {
    reading = false;
    // Whoever waits for the condition looks again; one caller in poll that must not wait for the next
    // reader is woken to read.
    completed.notify_all();
    for (auto& entry : calls) {
        Call& other = *entry.second;
        if (other.done || !other.following || other.wake == nullptr || (other.background && !other.cancelled))
            continue;
        try {
            other.wake->notify();
        } catch (const std::exception&) {
            continue;
        }
        return;
    }
}

DeviceRequest DeviceClient::makeRequest(uint8_t op, uint32_t code, const char* input, uint32_t inLength,
                                        uint32_t outLength) {
    DeviceRequest request;
    request.op = op;
    request.code = op == deviceControl ? code : 0;
    request.outSize = op == deviceWrite ? 0 : outLength;
    if (op != deviceRead && inLength > 0) request.input.assign(input, inLength);
    return request;
}

void DeviceClient::sendCall(DeviceRequest& request, Call* call) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (lostError != 0) throw failure(lostError);
        do {
            request.id = nextId++;
        } while (request.id == 0 || calls.count(request.id) != 0);
        if (call != nullptr) calls[request.id] = call;
    }
    if (int error = transport->send(request)) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            calls.erase(request.id);
        }
        // The send broke the link: nobody may be left waiting for it to answer.
        if (callersRead) lose(error);
        throw failure(error);
    }
}

void DeviceClient::post(uint8_t op, uint32_t code, const char* input, uint32_t inLength, uint32_t outLength) {
    // Not entered among the calls in flight: its answer finds none and is dropped.
    DeviceRequest request = makeRequest(op, code, input, inLength, outLength);
    sendCall(request, nullptr);
}

uint32_t DeviceClient::transfer(uint8_t op, uint32_t code, const char* input, uint32_t inLength, char* output,
                                uint32_t outLength, Event* event, uint32_t timeoutMs, bool background) {
    // A stop given before the transfer began ends it too, so it is never lost between two transfers.
    if (event != nullptr && event->consumeSignal()) throw failure(ECANCELED);
    const bool timed = timeoutMs > 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // A caller that waits for another reader with an event or a time limit waits in poll on this
    // thread's wake. Made before the call goes out: once it is out, only its end may end this transfer.
    static thread_local std::unique_ptr<Event> threadWake;
    Event* wake = nullptr;
    if (event != nullptr || timed) {
        try {
            if (!threadWake) {
                std::unique_ptr<Event> made(new Event(true, false));
                made->getPollDescriptor();
                threadWake = std::move(made);
            }
        } catch (const NativeException& e) {
            throw failure(static_cast<int>(e.getErrorCode()));
        }
        wake = threadWake.get();
        // A signal left from an earlier call of this thread.
        wake->consumeSignal();
    }
    Call call;
    call.op = op;
    call.background = background;
    call.wake = wake;
    DeviceRequest request = makeRequest(op, code, input, inLength, outLength);
    sendCall(request, &call);

    int waitError = 0;
    bool woken = false;
    bool timedOut = false;
    bool leftToDevice = false;
    bool leading = false;
    Clock::time_point graceEnd;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        if (call.done) break;
        // The caller's event, its time limit or a failed wait ends the wait for the answer: the device
        // still holds the call, so it is cancelled and its end awaited.
        if (!call.cancelled && (woken || timedOut || waitError != 0)) {
            call.cancelled = true;
            lock.unlock();
            sendCancel(request.id);
            lock.lock();
            if (call.done) continue;
            if (timedOut && !woken && waitError == 0 && op != deviceRead) {
                // Out of time, but the device may only be slow: it answers this call, and every call
                // after it, once it goes on. Waiting for its cancel would keep the caller past its own
                // limit, so the call is left to the device and its late answer dropped. A read is
                // awaited, since its answer carries bytes that nobody else would get.
                leftToDevice = true;
                break;
            }
            graceEnd = Clock::now() + std::chrono::milliseconds(cancelGraceMs);
            continue;
        }
        int32_t waitMs = -1;
        const Clock::time_point now = Clock::now();
        if (call.cancelled) {
            if (now >= graceEnd) {
                // The device ignores the cancel: whatever it still does with the call, nobody waits
                // for it.
                lock.unlock();
                abandon();
                lock.lock();
                continue;
            }
            waitMs =
                static_cast<int32_t>(std::chrono::ceil<std::chrono::milliseconds>(graceEnd - now).count());
        } else if (timed) {
            if (now >= deadline) {
                timedOut = true;
                continue;
            }
            // Rounded up: the wait must not end before the deadline and make a second, empty round.
            waitMs =
                static_cast<int32_t>(std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count());
        }
        Event* watched = call.cancelled ? nullptr : event;
        if (leading || mayRead(call)) {
            leading = reading = true;
            lock.unlock();
            bool eventReady = false;
            int error = 0;
            readLink(waitMs, watched, eventReady, error);
            lock.lock();
            if (call.done) continue;
            if (error != 0) {
                if (call.cancelled) {
                    graceEnd = Clock::now();
                } else {
                    waitError = error;
                }
            }
            if (eventReady && event->consumeSignal()) woken = true;
            continue;
        }
        // Another caller reads, or the transport delivers: wait for the answer, or for the reading.
        call.following = true;
        if (call.cancelled || (watched == nullptr && !timed) || wake == nullptr) {
            auto answeredOrReading = [&] { return call.done || mayRead(call); };
            if (!call.cancelled) {
                completed.wait(lock, answeredOrReading);
            } else if (!completed.wait_until(lock, graceEnd, answeredOrReading)) {
                graceEnd = Clock::now();
            }
            call.following = false;
            continue;
        }
        lock.unlock();
        platform::PollItem items[2];
        items[0].descriptor = wake->getPollDescriptor();
        size_t count = 1;
        if (watched != nullptr) {
            items[1].descriptor = watched->getPollDescriptor();
            count = 2;
        }
        int error = platform::pollDescriptors(items, count, waitMs);
        wake->consumeSignal();
        lock.lock();
        call.following = false;
        if (call.done) continue;
        if (error != 0) waitError = error;
        if (count == 2 && items[1].ready && event->consumeSignal()) woken = true;
    }
    if (leading) leaveReading();
    calls.erase(request.id);
    lock.unlock();

    if (leftToDevice) throw failure(ETIMEDOUT);
    if (waitError != 0) throw failure(waitError);
    if (woken) {
        if (call.status == ECANCELED) throw failure(ECANCELED);
        // The call's own answer came first: it is kept, and the stop goes on to the next transfer.
        event->notify();
    }
    if (timedOut && call.status == ECANCELED) {
        // Out of time: what a read got so far is nothing, since a device answers a call whole; any
        // other call has failed.
        if (op == deviceRead) return 0;
        throw failure(ETIMEDOUT);
    }
    if (call.status != 0) throw failure(call.status);
    if (op == deviceWrite) {
        // A write that the device took only in part is a failure, not a silent loss.
        if (call.count != inLength) throw failure(EIO);
        return call.count;
    }
    // An answer longer than the caller can take is refused whole; nothing goes past its buffer.
    if (call.count > outLength) throw failure(EOVERFLOW);
    if (call.count > 0) std::memcpy(output, call.output.data(), call.count);
    return call.count;
}

} // namespace vorn
