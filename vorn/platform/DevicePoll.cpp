#include "vorn/platform/DevicePoll.h"

#include <cerrno>
#include <poll.h>
#include <vector>

namespace vorn::platform {

int pollDescriptors(PollItem* items, size_t count, int32_t timeoutMs) {
    // The few descriptors of a device call's wait go on the stack: it runs for every call.
    pollfd few[4];
    std::vector<pollfd> many(count > 4 ? count : 0);
    pollfd* fds = count > 4 ? many.data() : few;
    for (size_t i = 0; i < count; ++i) {
        fds[i].fd = items[i].descriptor;
        fds[i].events = items[i].forWrite ? POLLOUT : POLLIN;
        fds[i].revents = 0;
        items[i].ready = false;
        items[i].hangUp = false;
    }
    int n = ::poll(fds, count, timeoutMs < 0 ? -1 : timeoutMs);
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
