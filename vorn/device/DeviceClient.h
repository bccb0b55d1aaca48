#pragma once

#include "vorn/core/Exception.h"
#include "vorn/device/DeviceProtocol.h"
#include "vorn/thread/Event.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace vorn {

// The client end of one open device handle: the device registered in this process under the name, or
// else the device server's socket of that name. Several calls may be in flight at once from different
// threads; their answers are matched by id in whatever order they come. Shared by the callers in
// flight: a close that races a transfer fails it, and the object stays until that transfer has left.
//
// On a device server's socket no thread of its own receives the answers: a caller waiting for its
// answer reads the socket itself while no other caller does, and hands the answers of the others to
// them as they come. A caller that runs call after call (the station's bus reader) so gets its own
// answers without a hand-over between threads, which costs more than the call itself. When the reading
// caller has its answer it leaves the reading to another caller that waits; a background call (one
// whose answer nobody waits for in a hurry, as the drain of a debug channel) is not woken for that,
// its answer is read by whoever reads next.
class DeviceClient {
public:
    // How long a device may take to end a call that it was told to cancel, and to release itself at
    // a close. A device server that takes longer hangs: its connection is given up, which fails every
    // call in flight, so that no stop waits for it without end.
    static constexpr uint32_t cancelGraceMs = 2000;

    // Opens the device that path names (see DeviceProtocol::deviceName); returns 0 or an errno value:
    // ENOENT for a bad or unknown name, EBUSY when another client has the device open.
    static int open(const std::string& path, std::shared_ptr<DeviceClient>& client);

    DeviceClient(const DeviceClient&) = delete;
    DeviceClient& operator=(const DeviceClient&) = delete;
    ~DeviceClient();

    // One call (op deviceRead, deviceWrite or deviceControl); returns the bytes the device placed in
    // output, or took for a write. Signalling event ends the call early: the device is told to cancel
    // it and the call's end is awaited, so that nothing stays pending behind the caller. A read still
    // running timeoutMs after it began (0: no limit) is cancelled the same way and returns 0 bytes,
    // unless its own answer beats the cancel. Any other call still running then fails at once with
    // ETIMEDOUT: it is cancelled and left to the device, which may only be slow, and whose late answer
    // is dropped; the connection stays. A woken call or a read whose cancel the device has not ended
    // within cancelGraceMs gives the connection up (ETIMEDOUT). background: see the class. Throws
    // NativeException with library text 19.
    uint32_t transfer(uint8_t op, uint32_t code, const char* input, uint32_t inLength, char* output,
                      uint32_t outLength, Event* event, uint32_t timeoutMs = 0, bool background = false);
    // Sends one call and returns once it has gone out, without waiting for its answer, which is dropped
    // when it comes. The device takes it in order with the calls around it. Throws as transfer.
    void post(uint8_t op, uint32_t code, const char* input, uint32_t inLength, uint32_t outLength);

    // Closes the handle: every call in flight and every later one fails with EBADF. Returns once the
    // device is free for the next client, or once the device server has had cancelGraceMs for that.
    void close();

    // The failure of a device port: library text 19 with the error code.
    static NativeException failure(int error);

private:
    class Transport;
    class LocalTransport;
    class SocketTransport;
    struct Call;

    DeviceClient();
    void deliver(DeviceResponse response);
    // The connection is gone: every call in flight and every later one fails with error.
    void lose(int error);
    // The device did not end a cancelled call in time: the connection is given up.
    void abandon();
    void sendCancel(uint32_t id);
    static DeviceRequest makeRequest(uint8_t op, uint32_t code, const char* input, uint32_t inLength,
                                     uint32_t outLength);
    // Gives the request an id, enters call (if any) among the calls in flight and sends it; throws
    // when the link is lost or the send fails.
    void sendCall(DeviceRequest& request, Call* call);
    // Under mutex: the caller of call is to read the link now.
    bool mayRead(const Call& call) const;
    // One wait of the reading caller: for the link (and its event) at most waitMs; takes every
    // answer that has come.
    void readLink(int32_t waitMs, Event* event, bool& eventReady, int& waitError);
    // Under mutex: the reading caller is done; a waiting caller that must not wait for another reader
    // takes the reading on.
    void leaveReading();
    // Reads what comes until the device server has closed its end, at most until deadline.
    void awaitServerEnd(std::chrono::steady_clock::time_point deadline);

    std::mutex mutex;
    std::condition_variable completed; // a call is done, or the reading is free
    std::map<uint32_t, Call*> calls;   // in flight, by id
    uint32_t nextId;
    int lostError;
    bool closed;
    std::unique_ptr<Transport> transport;
    // The transport's answers are read by the callers (a socket), not delivered by threads of its own.
    bool callersRead;
    // A caller reads the link now; only that one touches the transport's receiving side.
    bool reading;
    // The end of the link has been read.
    bool linkEnded;
};

} // namespace vorn
