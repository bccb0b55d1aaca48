#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vorn::platform {

// A control program on a serial port, as tests and benchmarks play one: opens a path the way such a
// program does and uses the usual calls of the serial interface. Every function returns 0 or an errno
// value.
class SerialClient {
public:
    enum Settings {
        // Leaves the line as found.
        UNCHANGED,
        // cfmakeraw with the rate.
        RAW,
        // What a typical serial program sets: CS8, two stop bits, hardware handshake, CLOCAL, CREAD,
        // HUPCL, IGNBRK, no canonical mode, echo or signals, ONOCR, VMIN 0 and VTIME 1.
        TYPICAL,
        // A terminal's cooked mode: canonical input, echo, CR to NL, NL to CR NL on output.
        COOKED
    };

    // The line as tcgetattr reports it.
    struct LineState {
        bool raw;      // no input, output or local processing
        uint32_t baud; // 0 for B0 or a rate not in the table
    };

    SerialClient();
    SerialClient(const SerialClient&) = delete;
    SerialClient& operator=(const SerialClient&) = delete;
    ~SerialClient();

    // Opens without becoming the controlling terminal; nonBlocking as O_NONBLOCK.
    int open(const std::string& path, bool nonBlocking = false);
    bool isOpen() const { return descriptor >= 0; }
    int getDescriptor() const { return descriptor; }

    // baud: 2400, 4800, 9600, 19200 or 38400 (EINVAL otherwise); ignored for UNCHANGED.
    int configure(Settings settings, uint32_t baud);
    int getLineState(LineState& state);

    // Every byte in one go as far as the line takes it.
    int write(const std::string& data);
    // One byte after the other, each waited for with tcdrain.
    int writeBytewise(const std::string& data);
    // Appends to data until it holds want bytes or timeoutMs has passed without one arriving.
    int read(std::string& data, size_t want, int32_t timeoutMs);
    // FIONREAD: bytes waiting to be read.
    int available(int& count);
    enum FlowAction { SUSPEND_OUTPUT, RESTART_OUTPUT, SEND_STOP, SEND_START };
    // tcflow: TCOOFF, TCOON, TCIOFF, TCION.
    int flow(FlowAction action);
    int sendBreak();
    // TIOCEXCL: no one else may open the line while this program holds it, as some serial libraries do.
    int takeExclusive();
    int isExclusive(bool& exclusive);

    // Hangs up (B0) as a program does before it closes, then closes.
    int hangUpAndClose();
    void close();

private:
    int descriptor;
};

} // namespace vorn::platform
