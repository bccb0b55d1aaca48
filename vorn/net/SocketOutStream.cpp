/*
 * Passes connect and disconnect to its buffer but never clears the stream state, so a write
 * failure stays visible.
 */
#include "vorn/net/SocketOutStream.h"

namespace vorn {

SocketOutStream::SocketOutStream() : std::ostream(nullptr) {
    rdbuf(&buffer_);
}

SocketOutStream::~SocketOutStream() = default;

void SocketOutStream::notifyConnected(Pointer<Socket> socket) {
    buffer_.notifyConnected(socket);
}

void SocketOutStream::notifyDisconnecting() {
    buffer_.notifyDisconnecting();
}

} // namespace vorn
