#include "vorn/platform/ListenSocket.h"

#include "vorn/core/Exception.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vorn::platform {

ListenSocket::ListenSocket(InAddr address, uint16_t port, int32_t backlog)
    // Non-blocking, so that a connection that vanishes between poll and accept cannot block accept.
    : descriptor_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)), wakeDescriptor_(-1) {
    if (descriptor_ < 0) throw NetException(static_cast<int32_t>(errno));
    int on = 1;
    if (setsockopt(descriptor_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) fail();
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = address.value;
    if (::bind(descriptor_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) fail();
    if (::listen(descriptor_, std::max(0, std::min(backlog, SOMAXCONN))) != 0) fail();
    wakeDescriptor_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeDescriptor_ < 0) fail();
}

ListenSocket::~ListenSocket() {
    ::close(wakeDescriptor_);
    ::close(descriptor_);
}

void ListenSocket::fail() {
    NetException failure(static_cast<int32_t>(errno));
    ::close(descriptor_);
    throw failure;
}

int32_t ListenSocket::accept() {
    for (;;) {
        pollfd waits[2] = {{descriptor_, POLLIN, 0}, {wakeDescriptor_, POLLIN, 0}};
        if (poll(waits, 2, -1) < 0) {
            if (errno == EINTR) continue;
            throw NetException(static_cast<int32_t>(errno));
        }
        // Closed: report what accept on a closed socket reports.
        if (waits[1].revents != 0) throw NetException(static_cast<int32_t>(EBADF));
        if (waits[0].revents == 0) continue;
        int connection = accept4(descriptor_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0) return connection;
        // Linux reports a connection that was reset before it was taken; the next one may be fine.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) continue;
        throw NetException(static_cast<int32_t>(errno));
    }
}

void ListenSocket::wake() {
    uint64_t one = 1;
    // The counter only ever grows from zero here, so the write cannot fail for want of room.
    [[maybe_unused]] ssize_t written = ::write(wakeDescriptor_, &one, sizeof one);
}

} // namespace vorn::platform
