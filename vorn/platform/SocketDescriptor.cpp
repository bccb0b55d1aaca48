/*
 * Owns one connected IPv4 TCP socket and closes it in the destructor. It is made by a blocking
 * connect, by a non-blocking connect bounded by a time-out, or adopted from an existing
 * descriptor. Every constructor turns on TCP_NODELAY. Send and receive retry on EINTR and report
 * failure through an error out-parameter, while construction and buffer-size queries throw
 * NetException.
 */
#include "vorn/platform/SocketDescriptor.h"

#include "vorn/core/Exception.h"
#include "vorn/platform/DevicePoll.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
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
        // errno is captured before close can change it; a throwing constructor runs no destructor,
        // so the descriptor is closed here.
        NetException failure(static_cast<int32_t>(errno));
        ::close(descriptor_);
        throw failure;
    }
    setNoDelay();
}

SocketDescriptor::SocketDescriptor(InAddr address, uint16_t port, uint32_t timeoutMs)
    : descriptor_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {
    if (descriptor_ < 0) throw NetException(static_cast<int32_t>(errno));
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = address.value;
    int error = 0;
    // A non-blocking connect usually answers EINPROGRESS; any other error falls through to the
    // close below.
    if (::connect(descriptor_, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        error = errno;
        if (error == EINPROGRESS) {
            using Clock = std::chrono::steady_clock;
            const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
            pollfd connection{descriptor_, POLLOUT, 0};
            int ready;
            do {
                // The time left is recomputed after each interrupted poll, truncated to whole ms
                // and floored at 0. With timeoutMs 500 and a signal after 200 ms, the next poll
                // gets about 300.
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
                ready = ::poll(&connection, 1, left < 0 ? 0 : static_cast<int>(left));
            } while (ready < 0 && errno == EINTR);
            if (ready < 0) {
                error = errno;
            } else if (ready == 0) {
                error = ETIMEDOUT;
            } else {
                socklen_t length = sizeof error;
                // Writable means the attempt ended; SO_ERROR gives 0 on success or the reason,
                // such as ECONNREFUSED.
                if (getsockopt(descriptor_, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
            }
        }
    }
    // The connection is used with blocking calls from here on.
    if (error == 0) {
        int flags = fcntl(descriptor_, F_GETFL);
        if (flags < 0 || fcntl(descriptor_, F_SETFL, flags & ~O_NONBLOCK) != 0) error = errno;
    }
    if (error != 0) {
        ::close(descriptor_);
        throw NetException(static_cast<int32_t>(error));
    }
    setNoDelay();
}

// Takes ownership: the destructor closes descriptor, and setNoDelay closes it too if it throws.
SocketDescriptor::SocketDescriptor(int32_t descriptor) : descriptor_(descriptor) {
    setNoDelay();
}

SocketDescriptor::~SocketDescriptor() {
    ::close(descriptor_);
}

// Small writes go out at once instead of waiting to be coalesced. The constructors call it where a
// throw runs no destructor, so it closes the descriptor itself.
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

// Returns the bytes received, 0 when the peer has closed, or -1 with error set; error is untouched
// on success.
int32_t SocketDescriptor::receive(char* buffer, int32_t length, int32_t& error) {
    ssize_t received;
    do {
        received = ::recv(descriptor_, buffer, static_cast<size_t>(length), 0);
    } while (received < 0 && errno == EINTR);
    if (received < 0) error = errno;
    return static_cast<int32_t>(received);
}

int32_t SocketDescriptor::receiveWithoutWaiting(char* buffer, int32_t length, int32_t& error) {
    ssize_t received;
    do {
        received = ::recv(descriptor_, buffer, static_cast<size_t>(length), MSG_DONTWAIT);
    } while (received < 0 && errno == EINTR);
    // EWOULDBLOCK is folded into EAGAIN, so callers test one value for no data yet.
    if (received < 0) error = errno == EWOULDBLOCK ? EAGAIN : errno;
    return static_cast<int32_t>(received);
}

// Waits until the socket or wake is readable or the time runs out, so another thread can end the
// wait early through wake.
void SocketDescriptor::awaitInput(int32_t timeoutMs, int32_t wake) {
    PollItem items[2];
    items[0].descriptor = descriptor_;
    items[1].descriptor = wake;
    // A failed wait is like an early return: the caller looks at what it waits for either way.
    pollDescriptors(items, 2, timeoutMs);
}

int32_t SocketDescriptor::send(const char* data, int32_t length, int32_t& error) {
    ssize_t sent;
    do {
        // MSG_NOSIGNAL turns sending to a closed peer into EPIPE instead of SIGPIPE.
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
    // A full send buffer gives 0 with error untouched: nothing was sent yet.
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    if (sent < 0) error = errno;
    return static_cast<int32_t>(sent);
}

// Ends both directions without closing the descriptor; the result is ignored.
void SocketDescriptor::shutdown() {
    ::shutdown(descriptor_, SHUT_RDWR);
}

} // namespace vorn::platform
