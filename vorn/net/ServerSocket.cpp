/*
 * A listening socket whose listener is kept behind a mutex-guarded pointer, so that accept and
 * close may run on different threads. Each bind closes the old listener first, then builds a new
 * one with the current backlog; accept copies the pointer and waits on that copy, while close
 * wakes the listener and drops the member.
 */
#include "vorn/net/ServerSocket.h"

#include "vorn/core/Exception.h"
#include "vorn/net/Socket.h"
#include "vorn/platform/ListenSocket.h"
#include "vorn/platform/NetSystem.h"

#include <cerrno>
#include <cstdint>

namespace vorn {

ServerSocket::ServerSocket() = default;

ServerSocket::ServerSocket(uint32_t port) {
    bind(port);
}

ServerSocket::ServerSocket(uint32_t port, const IpAddress& address) {
    bind(port, address);
}

ServerSocket::~ServerSocket() {
    close();
}

void ServerSocket::bind(uint32_t port) {
    bind(port, platform::anyAddress());
}

void ServerSocket::bind(uint32_t port, const IpAddress& address) {
    bind(port, address.getAddress());
}

void ServerSocket::bind(uint32_t port, InAddr address) {
    // The port is checked before close, so a refused port leaves the current listener in place.
    if (port > UINT16_MAX) throw NetException(static_cast<int32_t>(EINVAL));
    close();
    // The listener is built outside the lock; if its constructor throws, the member stays null
    // from the close above.
    Pointer<platform::ListenSocket> listener = DynamicPointer<platform::ListenSocket>(
        new platform::ListenSocket(address, static_cast<uint16_t>(port), backlog_));
    std::lock_guard<std::mutex> lock(guard_);
    socket_ = listener;
}

void ServerSocket::setBacklog(int32_t connections) {
    backlog_ = connections;
}

Pointer<Socket> ServerSocket::accept() {
    Pointer<platform::ListenSocket> listener;
    {
        std::lock_guard<std::mutex> lock(guard_);
        // The copy keeps the listener alive through the wait, even if close drops the member
        // meanwhile.
        listener = socket_;
    }
    // What accept on a closed descriptor would report.
    if (listener.isNull()) throw NetException(static_cast<int32_t>(EBADF));
    int32_t connection = listener->accept();
    // The accepted descriptor becomes a new connected Socket that owns it.
    return DynamicPointer<Socket>(new Socket(static_cast<uint32_t>(connection)));
}

void ServerSocket::close() {
    std::lock_guard<std::mutex> lock(guard_);
    if (socket_.isNull()) return;
    // The wake ends an accept that is waiting on another thread before the member lets go of the
    // listener.
    socket_->wake();
    socket_.setNull();
}

} // namespace vorn
