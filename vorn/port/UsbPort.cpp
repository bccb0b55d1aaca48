#include "vorn/port/UsbPort.h"

#include "vorn/device/DeviceClient.h"

#include <cerrno>
#include <utility>

namespace vorn {

UsbPort::UsbPort() : readTimeout(0) {}

UsbPort::~UsbPort() {
    disconnect();
}

std::shared_ptr<DeviceClient> UsbPort::openHandle() const {
    std::lock_guard<std::mutex> lock(handleMutex);
    return handle;
}

bool UsbPort::isConnected() const {
    return openHandle() != nullptr;
}

void UsbPort::connect() {
    if (isConnected()) disconnect();
    std::shared_ptr<DeviceClient> client;
    if (int error = DeviceClient::open(driverName, client)) throw DeviceClient::failure(error);
    std::lock_guard<std::mutex> lock(handleMutex);
    handle = std::move(client);
    readTimeout = 0;
}

void UsbPort::disconnect() {
    std::shared_ptr<DeviceClient> closing;
    {
        std::lock_guard<std::mutex> lock(handleMutex);
        closing.swap(handle);
    }
    // Transfers still in flight fail; the last of them lets the handle go.
    if (closing) closing->close();
}

void UsbPort::setReadTimeout(uint32_t milliseconds) {
    if (!isConnected()) throw DeviceClient::failure(EBADF);
    readTimeout = milliseconds;
}

uint32_t UsbPort::transfer(uint8_t op, uint32_t code, const Pointer<char>& in, uint32_t inLength,
                           const Pointer<char>& out, uint32_t outLength, const Pointer<Event>& event,
                           uint32_t timeoutMs, bool background) {
    std::shared_ptr<DeviceClient> client = openHandle();
    if (!client) throw DeviceClient::failure(EBADF);
    if ((in.isNull() && inLength > 0) || (out.isNull() && outLength > 0)) throw DeviceClient::failure(EFAULT);
    return client->transfer(op, code, ~in, inLength, ~out, outLength, event.isNull() ? nullptr : &*event,
                            timeoutMs, background);
}

uint32_t UsbPort::read(Pointer<char> buffer, uint32_t length, Pointer<Event> event) {
    return transfer(deviceRead, 0, Pointer<char>(), 0, buffer, length, event, readTimeout);
}

void UsbPort::write(Pointer<char> buffer, uint32_t length, Pointer<Event> event) {
    transfer(deviceWrite, 0, buffer, length, Pointer<char>(), 0, event);
}

uint32_t UsbPort::IoControlInOut(uint32_t code, Pointer<char> in, uint32_t inLength, Pointer<char> out,
                                 uint32_t outLength, Pointer<Event> event, uint32_t timeoutMs,
                                 bool background) {
    return transfer(deviceControl, code, in, inLength, out, outLength, event, timeoutMs, background);
}

void UsbPort::IoControlPost(uint32_t code, Pointer<char> in, uint32_t inLength, uint32_t outLength) {
    std::shared_ptr<DeviceClient> client = openHandle();
    if (!client) throw DeviceClient::failure(EBADF);
    if (in.isNull() && inLength > 0) throw DeviceClient::failure(EFAULT);
    client->post(deviceControl, code, ~in, inLength, outLength);
}

} // namespace vorn
