#pragma once

#include "vorn/platform/InAddr.h"

#include <cstdint>

namespace vorn::platform {

// The descriptor of one TCP connection, closed when the object goes. Sockets share it through a
// Pointer: a receive or send in progress holds its own reference, so a disconnection from another
// thread can never close the number under it (nor let a new connection reuse it meanwhile).
//
// Every connection carries protocol lines that are answered at once, so Nagle's delay is switched off
// on each one, connected or adopted.
class SocketDescriptor {
public:
    // Opens a socket and connects it; NetException with the error of the failing call, nothing open.
    SocketDescriptor(InAddr address, uint16_t port);
    // The same, giving up with ETIMEDOUT when the peer has not answered within timeoutMs.
    SocketDescriptor(InAddr address, uint16_t port, uint32_t timeoutMs);
    // Takes over a connected descriptor (one that accept returned); on failure it is closed.
    explicit SocketDescriptor(int32_t descriptor);
    ~SocketDescriptor();

    SocketDescriptor(const SocketDescriptor&) = delete;
    SocketDescriptor& operator=(const SocketDescriptor&) = delete;

    int32_t getReceiveBufferSize() const;
    int32_t getSendBufferSize() const;

    // One receive: the byte count, 0 at the end of the stream, or -1 with the error code set.
    int32_t receive(char* buffer, int32_t length, int32_t& error);
    // The same without waiting for input: -1 with error EAGAIN when nothing has arrived.
    int32_t receiveWithoutWaiting(char* buffer, int32_t length, int32_t& error);
    // Waits at most timeoutMs (negative: no limit) until the connection has input or its end (or an
    // error) to report, or the descriptor wake (an event's) is readable. Returns early on a signal;
    // the caller looks at what it waits for in any case.
    void awaitInput(int32_t timeoutMs, int32_t wake);
    // One send (never raising SIGPIPE): the bytes the system took, or -1 with the error code set.
    int32_t send(const char* data, int32_t length, int32_t& error);
    // The same without waiting for room: 0 when the send buffer is full.
    int32_t sendWithoutWaiting(const char* data, int32_t length, int32_t& error);
    // Ends both directions, which wakes a thread blocked in a receive on this connection.
    void shutdown();
    // For a poll set that waits on many connections.
    int32_t getDescriptor() const { return descriptor_; }

private:
    void setNoDelay();
    int32_t getBufferSize(int option) const;

    int32_t descriptor_;
};

} // namespace vorn::platform
