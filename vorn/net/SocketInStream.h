#pragma once

#include "vorn/core/Pointer.h"
#include "vorn/net/SocketInBuffer.h"

#include <istream>

namespace vorn {

class Socket;

// The input stream of a socket; its state is cleared whenever the socket connects or disconnects.
class SocketInStream : public std::istream {
public:
    SocketInStream();
    ~SocketInStream() override;

    void notifyConnected(Pointer<Socket> socket);
    void notifyDisconnecting();

private:
    SocketInBuffer buffer_;
};

} // namespace vorn
