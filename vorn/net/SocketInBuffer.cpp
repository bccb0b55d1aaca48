/*
 * Fills a get area from a socket's descriptor, one receive per refill, and serves reads through
 * the standard streambuf calls. notifyConnected allocates the storage and binds the socket, and
 * notifyDisconnecting drops both. underflow copies the binding under the mutex, receives outside
 * it, and then checks that the binding it copied is still the current one.
 */
#include "vorn/net/SocketInBuffer.h"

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

SocketInBuffer::SocketInBuffer() : bufferSize_(0) {}

SocketInBuffer::~SocketInBuffer() = default;

void SocketInBuffer::notifyConnected(Pointer<Socket> socket) {
    int32_t size = socket->getSocketReceiveBufferSize();
    // A reported size of 0 falls back to 1024 bytes, so the get area never has zero length.
    if (size == 0) size = fallbackBufferSize;
    Pointer<char> buffer = DynamicPointer<char>(new char[size], size);
    std::lock_guard<std::mutex> lock(bindingGuard_);
    socket_ = socket;
    bufferSize_ = size;
    buffer_ = buffer;
    // All three pointers sit at the end, so the area starts empty and the first read calls
    // underflow.
    setg(~buffer_, ~buffer_ + size, ~buffer_ + size);
}

void SocketInBuffer::notifyDisconnecting() {
    std::lock_guard<std::mutex> lock(bindingGuard_);
    socket_.setNull();
    setg(nullptr, nullptr, nullptr);
    buffer_.setNull();
}

SocketInBuffer::int_type SocketInBuffer::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    Pointer<char> buffer;
    Pointer<platform::SocketDescriptor> descriptor;
    int32_t size;
    {
        std::lock_guard<std::mutex> lock(bindingGuard_);
        if (socket_.isNull()) return traits_type::eof();
        buffer = buffer_;
        size = bufferSize_;
        // These copies keep the storage and the descriptor alive through the receive, even if
        // another thread disconnects meanwhile.
        descriptor = socket_->descriptor();
    }
    int32_t error = 0;
    // The receive runs outside the lock: holding it would block notifyDisconnecting until data
    // arrived.
    int32_t received = descriptor->receive(~buffer, size, error);
    if (received < 0) throw SocketStreamFailure(NetException(error).what());
    std::lock_guard<std::mutex> lock(bindingGuard_);
    // Disconnected meanwhile: what arrived went with the binding.
    if (received == 0 || buffer_ != buffer) return traits_type::eof();
    setg(~buffer, ~buffer, ~buffer + received);
    return traits_type::to_int_type(*gptr());
}

std::streamsize SocketInBuffer::xsgetn(char* s, std::streamsize n) {
    std::streamsize copied = 0;
    while (copied < n) {
        // The buffer refills only when it is empty. At the end of the stream the loop stops short:
        // with n = 10, 4 bytes buffered and then the end, the result is 4.
        if (gptr() == egptr() && traits_type::eq_int_type(underflow(), traits_type::eof())) break;
        std::streamsize chunk = std::min<std::streamsize>(egptr() - gptr(), n - copied);
        std::memcpy(s + copied, gptr(), static_cast<size_t>(chunk));
        gbump(static_cast<int>(chunk));
        copied += chunk;
    }
    return copied;
}

} // namespace vorn
