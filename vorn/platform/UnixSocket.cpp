#include "vorn/platform/UnixSocket.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace vorn::platform {

namespace {

int makeAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) return ENAMETOOLONG;
    std::memcpy(address.sun_path, path.data(), path.size());
    return 0;
}

} // namespace

UnixSocket::UnixSocket() : descriptor(-1) {}

UnixSocket::~UnixSocket() {
    close();
}

int UnixSocket::connect(const std::string& path) {
    close();
    sockaddr_un address;
    if (int error = makeAddress(path, address)) return error;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    while (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (errno == EINTR) continue;
        int error = errno;
        ::close(fd);
        return error;
    }
    descriptor = fd;
    return 0;
}

int UnixSocket::listen(const std::string& path) {
    close();
    sockaddr_un address;
    if (int error = makeAddress(path, address)) return error;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
        int error = errno;
        ::close(fd);
        return error;
    }
    descriptor = fd;
    return 0;
}

int UnixSocket::accept(UnixSocket& client) {
    for (;;) {
        int fd = ::accept4(descriptor, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            client.close();
            client.descriptor = fd;
            return 0;
        }
        if (errno != EINTR) return errno;
    }
}

int UnixSocket::sendAll(const void* data, size_t length) {
    const char* bytes = static_cast<const char*>(data);
    while (length > 0) {
        ssize_t n = ::send(descriptor, bytes, length, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes += n;
        length -= static_cast<size_t>(n);
    }
    return 0;
}

int UnixSocket::receiveAll(void* buffer, size_t length) {
    char* bytes = static_cast<char*>(buffer);
    while (length > 0) {
        ssize_t n = ::recv(descriptor, bytes, length, 0);
        if (n == 0) return ECONNRESET;
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes += n;
        length -= static_cast<size_t>(n);
    }
    return 0;
}

int UnixSocket::receiveAvailable(void* buffer, size_t length, size_t& received) {
    received = 0;
    for (;;) {
        ssize_t n = ::recv(descriptor, buffer, length, MSG_DONTWAIT);
        if (n == 0) return ECONNRESET;
        if (n > 0) {
            received = static_cast<size_t>(n);
            return 0;
        }
        if (errno == EINTR) continue;
        return errno == EWOULDBLOCK ? EAGAIN : errno;
    }
}

void UnixSocket::shutdown() {
    if (descriptor >= 0) ::shutdown(descriptor, SHUT_RDWR);
}

void UnixSocket::shutdownSending() {
    if (descriptor >= 0) ::shutdown(descriptor, SHUT_WR);
}

void UnixSocket::close() {
    if (descriptor >= 0) ::close(descriptor);
    descriptor = -1;
}

} // namespace vorn::platform
