#pragma once

#include "vorn/core/Pointer.h"

#include <cstdint>
#include <mutex>
#include <streambuf>

namespace vorn {

class Socket;

// The stream buffer that receives from a socket: one receive per refill, for as much as has arrived.
//
// A disconnection may come from another thread while the reader waits in a receive. The receive holds
// its own references to the storage and the descriptor, so neither goes before it returns, and the
// reader then finds the binding gone and reports the end of the stream.
class SocketInBuffer : public std::streambuf {
public:
    SocketInBuffer();
    ~SocketInBuffer() override;

    // Binds to the socket with a buffer of its receive buffer's size; NetException when that is unknown.
    void notifyConnected(Pointer<Socket> socket);
    // Drops unread data, the buffer and the socket.
    void notifyDisconnecting();

protected:
    std::streamsize xsgetn(char* s, std::streamsize n) override;
    int_type underflow() override;

private:
    int32_t bufferSize_;
    Pointer<char> buffer_;
    Pointer<Socket> socket_;
    // Guards the binding against a disconnection from another thread.
    std::mutex bindingGuard_;
};

} // namespace vorn
