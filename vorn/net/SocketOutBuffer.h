#pragma once

#include "vorn/core/Pointer.h"

#include <cstdint>
#include <streambuf>

namespace vorn {

class Socket;

// The stream buffer that sends to a socket: bytes wait in the buffer until a flush, a full buffer or
// the disconnection sends them all.
class SocketOutBuffer : public std::streambuf {
public:
    SocketOutBuffer();
    ~SocketOutBuffer() override;

    // Binds to the socket with a buffer of its send buffer's size; NetException when that is unknown.
    void notifyConnected(Pointer<Socket> socket);
    // Sends what is pending unless the last send failed, then drops the buffer and the socket. A failing
    // send leaves the buffer bound, so that the next disconnection closes without sending.
    void notifyDisconnecting();

protected:
    int sync() override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int_type overflow(int_type ch) override;

private:
    void sendPending();

    int32_t bufferSize_;
    Pointer<char> buffer_;
    Pointer<Socket> socket_;
    bool sendFailed_;
};

} // namespace vorn
