#pragma once

#include "vorn/platform/InAddr.h"

#include <cstdint>

namespace vorn::platform {

// A listening TCP socket with a wake descriptor beside it. Closing a listening socket does not wake a
// thread blocked in accept on Linux, so accept waits on both and wake() ends the wait. Shared through a
// Pointer: a waiting accept holds a reference, and the descriptors close with the last one.
class ListenSocket {
public:
    // Listens on the port at the address (a restart may reuse a port whose old connections linger in
    // TIME_WAIT); NetException with the error of the failing call, nothing open.
    // backlog: connections that may wait for accept, at most the system's limit.
    ListenSocket(InAddr address, uint16_t port, int32_t backlog);
    ~ListenSocket();

    ListenSocket(const ListenSocket&) = delete;
    ListenSocket& operator=(const ListenSocket&) = delete;

    // Waits for a connection and returns its descriptor; NetException on failure and once woken.
    int32_t accept();
    // Ends every present and future accept on this socket.
    void wake();
    // For a poll set that waits on the listening socket beside others (accept then finds it ready).
    int32_t getDescriptor() const { return descriptor_; }

private:
    [[noreturn]] void fail();

    int32_t descriptor_;
    int32_t wakeDescriptor_;
};

} // namespace vorn::platform
