#include "vorn/platform/SocketDescriptor.h"

#include "vorn/Exception.h"

#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vorn::platform {

SocketDescriptor::SocketDescriptor(InAddr address, uint16_t port)
    : descriptor_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (descriptor_ < 0) throw NetException(static_cast<int32_t>(errno));
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = address.value;
    if (::connect(descriptor_, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        NetException failure(static_cast<int32_t>(errno));
        ::close(descriptor_);
        throw failure;
    }
    setNoDelay();
}

SocketDescriptor::SocketDescriptor(int32_t descriptor) : descriptor_(descriptor) {
    setNoDelay();
}

SocketDescriptor::~SocketDescriptor() {
    ::close(descriptor_);
}

void SocketDescriptor::setNoDelay() {
    int on = 1;
    if (setsockopt(descriptor_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) {
        NetException failure(static_cast<int32_t>(errno));
        ::close(descriptor_);
        throw failure;
    }
}

int32_t SocketDescriptor::getBufferSize(int option) const {
    int size = 0;
    socklen_t length = sizeof size;
    if (getsockopt(descriptor_, SOL_SOCKET, option, &size, &length) != 0)
        throw NetException(static_cast<int32_t>(errno));
    return size;
}

int32_t SocketDescriptor::getReceiveBufferSize() const {
    return getBufferSize(SO_RCVBUF);
}

int32_t SocketDescriptor::getSendBufferSize() const {
    return getBufferSize(SO_SNDBUF);
}

int32_t SocketDescriptor::receive(char* buffer, int32_t length, int32_t& error) {
    ssize_t received;
    do {
        received = ::recv(descriptor_, buffer, static_cast<size_t>(length), 0);
    } while (received < 0 && errno == EINTR);
    if (received < 0) error = errno;
    return static_cast<int32_t>(received);
}

int32_t SocketDescriptor::send(const char* data, int32_t length, int32_t& error) {
    ssize_t sent;
    do {
        sent = ::send(descriptor_, data, static_cast<size_t>(length), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) error = errno;
    return static_cast<int32_t>(sent);
}

int32_t SocketDescriptor::sendWithoutWaiting(const char* data, int32_t length, int32_t& error) {
    ssize_t sent;
    do {
        sent = ::send(descriptor_, data, static_cast<size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    if (sent < 0) error = errno;
    return static_cast<int32_t>(sent);
}

void SocketDescriptor::shutdown() {
    ::shutdown(descriptor_, SHUT_RDWR);
}

} // namespace vorn::platform
