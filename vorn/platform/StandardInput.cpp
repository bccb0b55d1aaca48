#include "vorn/platform/StandardInput.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace vorn {
namespace platform {

int readStandardInput(char* buffer, std::size_t length, std::size_t& count, int wakeDescriptor) {
    count = 0;
    for (;;) {
        pollfd items[2] = {{STDIN_FILENO, POLLIN, 0}, {wakeDescriptor, POLLIN, 0}};
        if (::poll(items, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // A wake wins over input that is waiting: the reader is to stop now.
        if (items[1].revents != 0) return 0;
        if (items[0].revents & POLLNVAL) return EBADF;
        if (items[0].revents == 0) continue;
        ssize_t got = ::read(STDIN_FILENO, buffer, length);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return errno;
        }
        count = static_cast<std::size_t>(got);
        return 0;
    }
}

} // namespace platform
} // namespace vorn
