#include "vorn/port/SerialPort.h"

#include "vorn/core/VornNls.h"
#include "vorn/platform/DevicePoll.h"
#include "vorn/platform/SerialLine.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>

namespace vorn {

namespace {

typedef std::chrono::steady_clock Clock;

const uint32_t serialText = 20;

} // namespace

SerialPort::SerialPort()
    : handle(-1), portNumber(1), baudRate(9600), parity(0), stopBits(0), readTimeout(0) {}

SerialPort::~SerialPort() {
    if (handle >= 0) platform::serialClose(handle);
}

NativeException SerialPort::failure(uint32_t error) const {
    return NativeException(VornNls::msg(serialText), error);
}

void SerialPort::connect() {
    if (isConnected()) disconnect();
    std::string path;
    const char* configured = std::getenv(("VORN_COM" + std::to_string(portNumber)).c_str());
    if (configured != nullptr && *configured != '\0') {
        path = configured;
    } else if (portNumber > 0) {
        path = "/dev/ttyS" + std::to_string(portNumber - 1);
    } else {
        throw failure(ENOENT);
    }
    int descriptor;
    if (int error = platform::serialOpen(path, descriptor)) throw failure(error);
    handle = descriptor;
    readTimeout = 0;
    if (int error = platform::serialConfigure(handle, baudRate, parity, stopBits)) {
        NativeException e = failure(error);
        disconnect();
        throw e;
    }
}

void SerialPort::disconnect() {
    if (!isConnected()) return;
    platform::serialClose(handle);
    handle = -1;
}

void SerialPort::setReadTimeout(uint32_t milliseconds) {
    if (!isConnected()) throw failure(EBADF);
    readTimeout = milliseconds;
}

char* SerialPort::checkTransfer(const Pointer<char>& buffer, uint32_t length, Event* event) const {
    if (!isConnected()) throw failure(EBADF);
    if (buffer.isNull() && length > 0) throw failure(EFAULT);
    // A stop given before the transfer began ends it too, so it is never lost between two transfers.
    if (event != nullptr && event->consumeSignal()) throw failure(ECANCELED);
    return ~buffer;
}

void SerialPort::waitForPort(Event* event, bool forWrite, int32_t timeoutMs) const {
    platform::PollItem items[2];
    items[0].descriptor = handle;
    items[0].forWrite = forWrite;
    size_t count = 1;
    if (event != nullptr) {
        try {
            items[1].descriptor = event->getPollDescriptor();
        } catch (const NativeException& e) {
            throw failure(e.getErrorCode());
        }
        count = 2;
    }
    if (int error = platform::pollDescriptors(items, count, timeoutMs)) throw failure(error);
    if (count == 2 && items[1].ready && event->consumeSignal()) throw failure(ECANCELED);
    // Without anything to take or give, a hung-up port would wake every poll at once.
    if (items[0].hangUp && !items[0].ready) throw failure(EIO);
}

uint32_t SerialPort::read(Pointer<char> buffer, uint32_t length, Pointer<Event> event) {
    Event* wake = event.isNull() ? nullptr : &*event;
    char* data = checkTransfer(buffer, length, wake);
    const bool timed = readTimeout > 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(readTimeout);
    uint32_t total = 0;
    while (total < length) {
        size_t count;
        if (int error = platform::serialRead(handle, data + total, length - total, count))
            throw failure(error);
        if (count > 0) {
            total += static_cast<uint32_t>(count);
            continue;
        }
        int32_t waitMs = -1;
        if (timed) {
            Clock::duration left = deadline - Clock::now();
            if (left <= Clock::duration::zero()) break;
            // Rounded up: poll must not return before the deadline and make a second, empty round.
            waitMs = static_cast<int32_t>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
        }
        waitForPort(wake, false, waitMs);
    }
    return total;
}

void SerialPort::write(Pointer<char> buffer, uint32_t length, Pointer<Event> event) {
    Event* wake = event.isNull() ? nullptr : &*event;
    const char* data = checkTransfer(buffer, length, wake);
    uint32_t total = 0;
    while (total < length) {
        size_t count;
        if (int error = platform::serialWrite(handle, data + total, length - total, count))
            throw failure(error);
        if (count > 0) {
            total += static_cast<uint32_t>(count);
            continue;
        }
        waitForPort(wake, true, -1);
    }
}

} // namespace vorn
