#include "vorn/DeviceClient.h"

#include "vorn/DeviceRegistry.h"
#include "vorn/DeviceSession.h"
#include "vorn/VornNls.h"
#include "vorn/platform/DevicePoll.h"
#include "vorn/platform/ThreadPlatform.h"
#include "vorn/platform/UnixSocket.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

namespace vorn {

namespace {

typedef std::chrono::steady_clock Clock;

} // namespace

struct DeviceClient::Call {
    uint8_t op = 0;
    Event* wake = nullptr; // signalled with done when the caller waits in poll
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
    // Returns once the device is released and nothing more is delivered.
    virtual void close() = 0;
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
    explicit SocketTransport(DeviceClient& owner) : client(owner) {}

    // Connects and reads the device's status frame.
    int connect(const std::string& path) {
        if (int error = socket.connect(path)) return error;
        DeviceResponse status;
        if (int error = receive(status)) return error;
        if (status.id != 0 || status.count != 0 || !status.output.empty()) return EPROTO;
        if (status.status != 0) return status.status;
        receiver = std::thread(&SocketTransport::receiveAll, this);
        return 0;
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
            // A frame sent in part leaves the stream unusable: end it, so the receiver fails every call.
            // Not when the send failed because close has shut the sending side: close still waits for
            // the device server to release the device, and that wait needs the receiving side.
            std::lock_guard<std::mutex> lock(stateMutex);
            if (!closing && socket.isOpen()) socket.shutdown();
        }
        return error;
    }

    // Also wakes a send that waits for room.
    void abort() override {
        std::lock_guard<std::mutex> lock(stateMutex);
        if (socket.isOpen()) socket.shutdown();
    }

    void close() override {
        {
            std::lock_guard<std::mutex> lock(stateMutex);
            closing = true;
            socket.shutdownSending();
        }
        // The device server closes its end once it has released the device; waiting for that lets the
        // next client open the device as soon as this call returns. A server that does not is hung,
        // and is not waited for any longer.
        {
            std::unique_lock<std::mutex> lock(receiverMutex);
            if (!receiverEnded.wait_for(lock, std::chrono::milliseconds(cancelGraceMs),
                                        [this] { return received; })) {
                lock.unlock();
                abort();
            }
        }
        if (receiver.joinable()) receiver.join();
        std::lock_guard<std::mutex> sending(sendMutex);
        std::lock_guard<std::mutex> lock(stateMutex);
        socket.close();
    }

private:
    int receive(DeviceResponse& response) {
        unsigned char header[4];
        if (int error = socket.receiveAll(header, sizeof header)) return error;
        uint32_t length = DeviceProtocol::frameLength(header);
        if (length < DeviceProtocol::responseHeaderSize || length > DeviceProtocol::frameLimit) return EPROTO;
        std::string body(length, '\0');
        if (int error = socket.receiveAll(&body[0], length)) return error;
        return DeviceProtocol::decode(body, response) ? 0 : EPROTO;
    }

    void receiveAll() {
        // A time-critical caller (the station's bus reader) waits for the answers handed over here: this
        // thread must not wait behind normal ones.
        platform::applyThreadPriority(platform::currentNativeThreadId(), false, true, 0);
        for (;;) {
            DeviceResponse response;
            if (int error = receive(response)) {
                abort();
                client.lose(error);
                break;
            }
            client.deliver(std::move(response));
        }
        std::lock_guard<std::mutex> lock(receiverMutex);
        received = true;
        receiverEnded.notify_all();
    }

    DeviceClient& client;
    // Received from by the receiver alone and closed only once it has ended and no send is under way;
    // sends one at a time under sendMutex, so that frames never mix; opened and shut down under
    // stateMutex, which is never held while waiting.
    platform::UnixSocket socket;
    std::mutex sendMutex;
    std::mutex stateMutex;
    std::thread receiver;
    std::mutex receiverMutex;
    std::condition_variable receiverEnded;
    // The receiver has seen the end of the connection.
    bool received = false;
    // Close has shut the sending side (under stateMutex).
    bool closing = false;
};

NativeException DeviceClient::failure(int error) {
    return NativeException(VornNls::msg(19), static_cast<uint32_t>(error));
}

DeviceClient::DeviceClient() : nextId(1), lostError(0), closed(false) {}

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
        std::unique_ptr<SocketTransport> transport(new SocketTransport(*raw));
        if (int error = transport->connect(DeviceProtocol::directory() + "/" + name)) return error;
        opened->transport = std::move(transport);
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
    if (transport) transport->close();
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

bool DeviceClient::isDone(const Call& call) {
    std::lock_guard<std::mutex> lock(mutex);
    return call.done;
}

uint32_t DeviceClient::transfer(uint8_t op, uint32_t code, const char* input, uint32_t inLength, char* output,
                                uint32_t outLength, Event* event, uint32_t timeoutMs) {
    // A stop given before the transfer began ends it too, so it is never lost between two transfers.
    if (event != nullptr && event->consumeSignal()) throw failure(ECANCELED);
    const bool timed = timeoutMs > 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Everything the wait needs is made before the call goes out: once it is out, only its end may
    // end this transfer.
    std::unique_ptr<Event> wake;
    platform::PollItem items[2];
    size_t itemCount = 0;
    if (event != nullptr || timed) {
        try {
            wake.reset(new Event(false, false));
            items[0].descriptor = wake->getPollDescriptor();
            itemCount = 1;
            if (event != nullptr) {
                items[1].descriptor = event->getPollDescriptor();
                itemCount = 2;
            }
        } catch (const NativeException& e) {
            throw failure(static_cast<int>(e.getErrorCode()));
        }
    }
    Call call;
    call.op = op;
    call.wake = wake.get();
    DeviceRequest request;
    request.op = op;
    request.code = op == deviceControl ? code : 0;
    request.outSize = op == deviceWrite ? 0 : outLength;
    if (op != deviceRead && inLength > 0) request.input.assign(input, inLength);
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (lostError != 0) throw failure(lostError);
        do {
            request.id = nextId++;
        } while (request.id == 0 || calls.count(request.id) != 0);
        calls[request.id] = &call;
    }
    if (int error = transport->send(request)) {
        std::lock_guard<std::mutex> lock(mutex);
        calls.erase(request.id);
        throw failure(error);
    }

    int waitError = 0;
    bool woken = false;
    bool timedOut = false;
    bool cancelled = false;
    if (wake) {
        for (;;) {
            int32_t waitMs = -1;
            if (timed) {
                Clock::duration left = deadline - Clock::now();
                if (left <= Clock::duration::zero()) {
                    timedOut = true;
                    break;
                }
                // Rounded up: poll must not return before the deadline and make a second, empty round.
                waitMs = static_cast<int32_t>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
            }
            int error = platform::pollDescriptors(items, itemCount, waitMs);
            if (isDone(call)) break;
            if (error != 0) {
                waitError = error;
                break;
            }
            if (itemCount == 2 && items[1].ready && event->consumeSignal()) {
                woken = true;
                break;
            }
        }
        if ((waitError != 0 || woken || timedOut) && !isDone(call)) {
            // The device still holds the call: cancel it and wait for its end below. Should the cancel
            // not go out, the connection is broken and its end fails the call anyway.
            DeviceRequest cancel;
            cancel.id = request.id;
            cancel.op = deviceCancel;
            cancel.code = request.id;
            transport->send(cancel);
            cancelled = true;
        } else {
            // The answer came in time after all: it counts.
            timedOut = false;
        }
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (cancelled && !completed.wait_for(lock, std::chrono::milliseconds(cancelGraceMs),
                                             [&call] { return call.done; })) {
            // The device ignores the cancel: whatever it still does with the call, nobody waits for it.
            lock.unlock();
            abandon();
            lock.lock();
        }
        completed.wait(lock, [&call] { return call.done; });
        calls.erase(request.id);
    }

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
