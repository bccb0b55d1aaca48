/*
 * Creates a pty pair with openpty and moves bytes through its master for code that plays a serial
 * device. The master is non-blocking, so write and read wait on it through pollDescriptors. The
 * slave descriptor stays open until close.
 */
#include "vorn/platform/SerialPty.h"

#include "vorn/platform/DevicePoll.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

namespace vorn::platform {

PseudoTerminal::PseudoTerminal() : master(-1), slave(-1) {}

PseudoTerminal::~PseudoTerminal() {
    close();
}

int PseudoTerminal::open() {
    close();
    int m, s;
    char name[PATH_MAX];
    if (::openpty(&m, &s, name, nullptr, nullptr) != 0) return errno;
    // openpty takes no flags, so close-on-exec and the master's O_NONBLOCK are set afterwards; any
    // failure closes both ends and leaves the object closed.
    if (::fcntl(m, F_SETFD, FD_CLOEXEC) != 0 || ::fcntl(s, F_SETFD, FD_CLOEXEC) != 0 ||
        ::fcntl(m, F_SETFL, ::fcntl(m, F_GETFL) | O_NONBLOCK) != 0) {
        int error = errno;
        ::close(m);
        ::close(s);
        return error;
    }
    master = m;
    slave = s;
    slavePath = name;
    return 0;
}

int PseudoTerminal::write(const char* data, size_t length) {
    if (master < 0) return EBADF;
    size_t done = 0;
    while (done < length) {
        ssize_t n = ::write(master, data + done, length - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return errno;
        PollItem item{master, true};
        if (int error = pollDescriptors(&item, 1, -1)) return error;
        // Woken only by a hang-up, the master will take no more bytes.
        if (item.hangUp && !item.ready) return EIO;
    }
    return 0;
}

int PseudoTerminal::read(char* buffer, size_t length, size_t& count, int32_t timeoutMs) {
    count = 0;
    if (master < 0) return EBADF;
    PollItem item{master, false};
    if (int error = pollDescriptors(&item, 1, timeoutMs)) return error;
    // A hang-up alone still goes on to read, so the caller gets EIO instead of a time-out.
    if (!item.ready && !item.hangUp) return 0;
    ssize_t n = ::read(master, buffer, length);
    if (n > 0) {
        count = static_cast<size_t>(n);
        return 0;
    }
    if (n == 0) return EIO;
    // Nothing to read despite poll counts as a time-out.
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : errno;
}

void PseudoTerminal::closeMaster() {
    if (master >= 0) ::close(master);
    master = -1;
}

void PseudoTerminal::close() {
    closeMaster();
    if (slave >= 0) ::close(slave);
    slave = -1;
    slavePath.clear();
}

} // namespace vorn::platform
