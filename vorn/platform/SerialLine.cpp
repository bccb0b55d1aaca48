#include "vorn/platform/SerialLine.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace vorn::platform {

namespace {

struct Speed {
    uint32_t rate;
    speed_t code;
};

const Speed speeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

bool speedCode(uint32_t rate, speed_t& code) {
    for (const Speed& s : speeds) {
        if (s.rate == rate) {
            code = s.code;
            return true;
        }
    }
    return false;
}

} // namespace

int serialOpen(const std::string& path, int& descriptor) {
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    if (::ioctl(fd, TIOCEXCL) != 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // EWOULDBLOCK from flock means someone else has the port: report it as busy.
        int error = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        return error;
    }
    descriptor = fd;
    return 0;
}

int serialConfigure(int descriptor, uint32_t baudRate, uint8_t parity, uint8_t stopBits) {
    speed_t speed;
    if (!speedCode(baudRate, speed) || parity > 4 || (stopBits != 0 && stopBits != 2)) return EINVAL;
    termios settings;
    if (::tcgetattr(descriptor, &settings) != 0) return errno;
    // Raw: a cooked line would eat or change bytes such as 0x03, 0x0D, 0x11 and 0x13.
    ::cfmakeraw(&settings);
    settings.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    switch (parity) {
    case 1:
        settings.c_cflag |= PARENB | PARODD;
        break;
    case 2:
        settings.c_cflag |= PARENB;
        break;
    case 3:
        settings.c_cflag |= PARENB | CMSPAR | PARODD;
        break;
    case 4:
        settings.c_cflag |= PARENB | CMSPAR;
        break;
    default:
        break;
    }
    if (stopBits == 2) settings.c_cflag |= CSTOPB;
    // The descriptor never blocks; the port waits in poll and keeps its own time-out. VMIN 1 makes a
    // read without data fail with EAGAIN, so that 0 bytes can only mean a hang-up.
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    if (::cfsetispeed(&settings, speed) != 0 || ::cfsetospeed(&settings, speed) != 0) return errno;
    if (::tcsetattr(descriptor, TCSANOW, &settings) != 0) return errno;
    // tcsetattr succeeds when any part was taken; a device that kept its old rate refused the new one.
    termios applied;
    if (::tcgetattr(descriptor, &applied) != 0) return errno;
    if (::cfgetospeed(&applied) != speed) return EINVAL;
    return 0;
}

void serialClose(int descriptor) {
    // Exclusive mode belongs to the terminal, not to this descriptor: clear it so the port can be
    // opened again while others keep the terminal open.
    ::ioctl(descriptor, TIOCNXCL);
    ::close(descriptor);
}

int serialRead(int descriptor, char* buffer, size_t length, size_t& count) {
    count = 0;
    for (;;) {
        ssize_t n = ::read(descriptor, buffer, length);
        if (n > 0) {
            count = static_cast<size_t>(n);
            return 0;
        }
        if (n == 0) return length == 0 ? 0 : EIO;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return errno;
    }
}

int serialWrite(int descriptor, const char* buffer, size_t length, size_t& count) {
    count = 0;
    for (;;) {
        ssize_t n = ::write(descriptor, buffer, length);
        if (n >= 0) {
            count = static_cast<size_t>(n);
            return 0;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return errno;
    }
}

} // namespace vorn::platform
