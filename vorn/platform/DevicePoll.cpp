#include "vorn/platform/DevicePoll.h"

#include <cerrno>
#include <poll.h>
#include <vector>

namespace vorn::platform {

int pollDescriptors(PollItem* items, size_t count, int32_t timeoutMs) {
    std::vector<pollfd> fds(count);
    for (size_t i = 0; i < count; ++i) {
        fds[i].fd = items[i].descriptor;
        fds[i].events = items[i].forWrite ? POLLOUT : POLLIN;
        items[i].ready = false;
        items[i].hangUp = false;
    }
    int n = ::poll(fds.data(), fds.size(), timeoutMs < 0 ? -1 : timeoutMs);
    if (n < 0) return errno == EINTR ? 0 : errno;
    for (size_t i = 0; i < count; ++i) {
        // A descriptor that is not open is the caller's fault, not the device's hang-up.
        if (fds[i].revents & POLLNVAL) return EBADF;
        items[i].ready = (fds[i].revents & fds[i].events) != 0;
        items[i].hangUp = (fds[i].revents & (POLLHUP | POLLERR)) != 0;
    }
    return 0;
}

} // namespace vorn::platform
