/*
 * Collects output in a put area the size of the socket's send buffer. That area is sent when it
 * fills, on a flush, or at disconnection. sync and overflow both send through sendPending, which
 * loops until every pending byte is taken. A failed send keeps the untaken rest and sets
 * sendFailed_, so notifyDisconnecting then skips its send.
 */
#include "vorn/net/SocketOutBuffer.h"

#include "vorn/core/Exception.h"
#include "vorn/net/Socket.h"
#include "vorn/net/SocketStreamFailure.h"
#include "vorn/platform/SocketDescriptor.h"

#include <algorithm>
#include <cstring>

namespace vorn {

namespace {
constexpr int32_t fallbackBufferSize = 1024;
}

SocketOutBuffer::SocketOutBuffer() : bufferSize_(0), sendFailed_(false) {}

SocketOutBuffer::~SocketOutBuffer() = default;

void SocketOutBuffer::notifyConnected(Pointer<Socket> socket) {
    int32_t size = socket->getSocketSendBufferSize();
    if (size == 0) size = fallbackBufferSize;
    socket_ = socket;
    bufferSize_ = size;
    buffer_ = DynamicPointer<char>(new char[size], size);
    // The put area spans the whole buffer, and nothing is sent until it fills or sync runs.
    setp(~buffer_, ~buffer_ + bufferSize_);
}

void SocketOutBuffer::notifyDisconnecting() {
    // sync may throw here. After a failed send it is skipped, so the pending bytes are dropped
    // instead of failing a second time.
    if (!sendFailed_) sync();
    socket_.setNull();
    setp(nullptr, nullptr);
    buffer_.setNull();
}

void SocketOutBuffer::sendPending() {
    // The descriptor copy is held for the whole loop, so it stays open across every partial send.
    Pointer<platform::SocketDescriptor> descriptor = socket_->descriptor();
    const char* next = pbase();
    const char* end = pptr();
    // A send may take only part of what is pending; a protocol line must not lose its rest.
    while (next < end) {
        int32_t error = 0;
        int32_t sent = descriptor->send(next, static_cast<int32_t>(end - next), error);
        if (sent < 0) {
            sendFailed_ = true;
            // Only what the peer has not taken stays pending, so a later flush sends nothing twice.
            int32_t rest = static_cast<int32_t>(end - next);
            // With 10 bytes pending and 6 taken before the failure, the 4 left move to pbase, and
            // pptr ends 4 past it.
            std::memmove(pbase(), next, static_cast<size_t>(rest));
            setp(pbase(), epptr());
            pbump(rest);
            throw SocketStreamFailure(NetException(error).what());
        }
        next += sent;
    }
    sendFailed_ = false;
    // Everything was taken, so the put area is empty again.
    setp(pbase(), epptr());
}

int SocketOutBuffer::sync() {
    if (socket_.isNull() || pptr() == pbase()) return 0;
    sendPending();
    return 0;
}

SocketOutBuffer::int_type SocketOutBuffer::overflow(int_type ch) {
    if (socket_.isNull()) return traits_type::eof();
    sync();
    // overflow(eof) only flushes, and not_eof reports that as success.
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    *pptr() = traits_type::to_char_type(ch);
    pbump(1);
    return ch;
}

std::streamsize SocketOutBuffer::xsputn(const char* s, std::streamsize n) {
    // While unbound, the base version finds no room and overflow returns eof, so nothing is
    // written and the stream sees a short write.
    if (socket_.isNull()) return std::streambuf::xsputn(s, n);
    std::streamsize copied = 0;
    while (copied < n) {
        // Each time the area fills it is sent, so 2500 bytes into 1024 send twice and leave 452
        // pending. A throwing send leaves this loop.
        if (pptr() == epptr()) sync();
        std::streamsize chunk = std::min<std::streamsize>(epptr() - pptr(), n - copied);
        std::memcpy(pptr(), s + copied, static_cast<size_t>(chunk));
        pbump(static_cast<int>(chunk));
        copied += chunk;
    }
    return n;
}

} // namespace vorn
