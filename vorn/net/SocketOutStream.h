#pragma once

#include "vorn/core/Pointer.h"
#include "vorn/net/SocketOutBuffer.h"

#include <ostream>

namespace vorn {

class Socket;

// The output stream of a socket. Its state survives reconnection: a bad state from a failed write
// stays until its user clears it.
class SocketOutStream : public std::ostream {
public:
    SocketOutStream();
    ~SocketOutStream() override;

    void notifyConnected(Pointer<Socket> socket);
    void notifyDisconnecting();

private:
    SocketOutBuffer buffer_;
};

} // namespace vorn
