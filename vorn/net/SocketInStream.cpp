/*
 * Passes connect and disconnect to its buffer and clears the state after each, so end or failure
 * bits never reach the next connection.
 */
#include "vorn/net/SocketInStream.h"

namespace vorn {

SocketInStream::SocketInStream() : std::istream(nullptr) {
    rdbuf(&buffer_);
}

SocketInStream::~SocketInStream() = default;

void SocketInStream::notifyConnected(Pointer<Socket> socket) {
    buffer_.notifyConnected(socket);
    clear();
}

void SocketInStream::notifyDisconnecting() {
    buffer_.notifyDisconnecting();
    clear();
}

} // namespace vorn
