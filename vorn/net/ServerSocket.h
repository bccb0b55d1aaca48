#pragma once

#include "vorn/core/Pointer.h"
#include "vorn/net/IpAddress.h"
#include "vorn/platform/InAddr.h"

#include <cstdint>
#include <mutex>

namespace vorn {

class Socket;

namespace platform {
class ListenSocket;
}

// Listens on a port and hands out accepted connections. close from another thread ends a waiting
// accept with NetException; the listening descriptor closes once that accept has left.
class ServerSocket {
public:
    // No socket.
    ServerSocket();
    // Binds at once.
    explicit ServerSocket(uint32_t port);
    ServerSocket(uint32_t port, const IpAddress& address);
    virtual ~ServerSocket();

    ServerSocket(const ServerSocket&) = delete;
    ServerSocket& operator=(const ServerSocket&) = delete;

    // Listens at every local address.
    void bind(uint32_t port);
    void bind(uint32_t port, const IpAddress& address);
    // Replaces a listening socket by a new one; NetException with no listening socket left. A port
    // above 65535 is refused with NetException (EINVAL) before anything changes.
    void bind(uint32_t port, InAddr address);
    // How many connections may wait for accept, from the next bind on; the system's most by default.
    void setBacklog(int32_t connections);
    // Waits for one connection; NetException on failure, without a socket and when closed.
    Pointer<Socket> accept();
    void close();

private:
    // Guards the listening socket, which a waiting accept copies while another thread may close it.
    std::mutex guard_;
    Pointer<platform::ListenSocket> socket_;
    // The largest backlog of the other platform; the system's own limit is smaller and applies.
    int32_t backlog_ = INT32_MAX;
};

} // namespace vorn
