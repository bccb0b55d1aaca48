/*
 * Drives a serial device the way an ordinary application does, through one descriptor opened by
 * open and released by close, hangUpAndClose or the destructor. configure and getLineState
 * translate between the small rate table and termios speed codes. write, writeBytewise and read
 * loop over partial transfers and wait in poll, so they work whether or not the descriptor is
 * non-blocking.
 */
#include "vorn/platform/SerialClient.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace vorn::platform {

namespace {

struct Rate {
    uint32_t baud;
    speed_t code;
};

// The only rates configure accepts; toBaud maps a code back and gives 0 for any other code, B0
// included.
const Rate RATES[] = {{2400, B2400}, {4800, B4800}, {9600, B9600}, {19200, B19200}, {38400, B38400}};

bool toSpeed(uint32_t baud, speed_t& code) {
    for (const Rate& rate : RATES) {
        if (rate.baud == baud) {
            code = rate.code;
            return true;
        }
    }
    return false;
}

uint32_t toBaud(speed_t code) {
    for (const Rate& rate : RATES) {
        if (rate.code == code) {
            return rate.baud;
        }
    }
    return 0;
}

} // namespace

SerialClient::SerialClient() : descriptor(-1) {}

SerialClient::~SerialClient() {
    close();
}

int SerialClient::open(const std::string& path, bool nonBlocking) {
    close();
    int flags = O_RDWR | O_NOCTTY | O_CLOEXEC | (nonBlocking ? O_NONBLOCK : 0);
    descriptor = ::open(path.c_str(), flags);
    return descriptor < 0 ? errno : 0;
}

int SerialClient::configure(Settings settings, uint32_t baud) {
    // UNCHANGED returns before the rate is checked, so any baud passes with it.
    if (settings == UNCHANGED) {
        return 0;
    }
    speed_t speed;
    if (!toSpeed(baud, speed)) {
        return EINVAL;
    }
    termios line;
    if (::tcgetattr(descriptor, &line) != 0) {
        return errno;
    }
    switch (settings) {
    case RAW:
        ::cfmakeraw(&line);
        break;
    case TYPICAL:
        // TYPICAL assigns whole flag words, dropping all the line had. VMIN 0 and VTIME 1 make a
        // read return after at most a tenth of a second, with 0 bytes if none came.
        line.c_iflag = IGNBRK;
        line.c_oflag = ONOCR;
        line.c_cflag = CS8 | CSTOPB | CRTSCTS | CLOCAL | CREAD | HUPCL;
        line.c_lflag = 0;
        line.c_cc[VMIN] = 0;
        line.c_cc[VTIME] = 1;
        break;
    default:
        line.c_iflag = ICRNL | IXON;
        line.c_oflag = OPOST | ONLCR;
        line.c_cflag = CS8 | CREAD;
        line.c_lflag = ICANON | ECHO | ECHOE | ISIG | IEXTEN;
        break;
    }
    if (::cfsetispeed(&line, speed) != 0 || ::cfsetospeed(&line, speed) != 0 ||
        ::tcsetattr(descriptor, TCSANOW, &line) != 0) {
        return errno;
    }
    return 0;
}

int SerialClient::getLineState(LineState& state) {
    termios line;
    if (::tcgetattr(descriptor, &line) != 0) {
        return errno;
    }
    // Raw means none of these processing bits is set. cfmakeraw and TYPICAL both leave them clear,
    // while COOKED sets ICANON and OPOST, so only the first two read back as raw.
    state.raw = (line.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) == 0 && (line.c_oflag & OPOST) == 0 &&
                (line.c_iflag & (ICRNL | INLCR | IGNCR | IXON | ISTRIP)) == 0;
    speed_t input = ::cfgetispeed(&line);
    state.baud = input == ::cfgetospeed(&line) ? toBaud(input) : 0;
    return 0;
}

int SerialClient::write(const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(descriptor, data.data() + done, data.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN) {
            return errno;
        }
        // A zero-byte write or EAGAIN waits without limit until the line takes more; an
        // interrupted poll just retries the write.
        pollfd item{descriptor, POLLOUT, 0};
        if (::poll(&item, 1, -1) < 0 && errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

int SerialClient::writeBytewise(const std::string& data) {
    for (char c : data) {
        if (int error = write(std::string(1, c))) {
            return error;
        }
        // tcdrain returns once the byte has left the device, so each byte is sent alone.
        if (::tcdrain(descriptor) != 0) {
            return errno;
        }
    }
    return 0;
}

int SerialClient::read(std::string& data, size_t want, int32_t timeoutMs) {
    using Clock = std::chrono::steady_clock;
    // The deadline restarts after every chunk, so timeoutMs bounds the silence between bytes, not
    // the whole read. A time-out returns 0 with whatever arrived, and the caller compares
    // data.size() with want.
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (data.size() < want) {
        // Rounded up, so 0.4 ms left still polls for 1 ms instead of ending early.
        auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (remaining <= 0) {
            return 0;
        }
        pollfd item{descriptor, POLLIN, 0};
        int ready = ::poll(&item, 1, static_cast<int>(remaining));
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (ready == 0) {
            return 0;
        }
        char buffer[4096];
        size_t room = want - data.size();
        // At most what is still wanted, in chunks of up to 4096 bytes.
        ssize_t n = ::read(descriptor, buffer, room < sizeof buffer ? room : sizeof buffer);
        // A read of 0 bytes, as after a hang-up, neither fails nor moves the deadline, so the loop
        // ends once it passes.
        if (n > 0) {
            data.append(buffer, static_cast<size_t>(n));
            deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

int SerialClient::available(int& count) {
    count = 0;
    return ::ioctl(descriptor, FIONREAD, &count) == 0 ? 0 : errno;
}

int SerialClient::flow(FlowAction action) {
    const int actions[] = {TCOOFF, TCOON, TCIOFF, TCION};
    // Indexed by FlowAction, whose order matches this list.
    return ::tcflow(descriptor, actions[action]) == 0 ? 0 : errno;
}

int SerialClient::sendBreak() {
    return ::tcsendbreak(descriptor, 0) == 0 ? 0 : errno;
}

int SerialClient::takeExclusive() {
    return ::ioctl(descriptor, TIOCEXCL) == 0 ? 0 : errno;
}

int SerialClient::isExclusive(bool& exclusive) {
    int state = 0;
    exclusive = false;
    if (::ioctl(descriptor, TIOCGEXCL, &state) != 0) {
        return errno;
    }
    exclusive = state != 0;
    return 0;
}

int SerialClient::hangUpAndClose() {
    termios line;
    int error = 0;
    // An output speed of B0 is how termios hangs up the line.
    if (::tcgetattr(descriptor, &line) != 0 || ::cfsetospeed(&line, B0) != 0 ||
        ::tcsetattr(descriptor, TCSANOW, &line) != 0) {
        error = errno;
    }
    // Closes even when the hang-up failed, and returns that failure.
    close();
    return error;
}

// A second call closes nothing, since the descriptor is reset to -1.
void SerialClient::close() {
    if (descriptor >= 0) {
        ::close(descriptor);
    }
    descriptor = -1;
}

} // namespace vorn::platform
