#include "vorn/UsbPort.h"

#include "vorn/DeviceClient.h"

#include <cerrno>
#include <utility>

namespace vorn {

UsbPort::UsbPort() : readTimeout(0) {}

UsbPort::~UsbPort() {
    if (handle) handle->close();
}

void UsbPort::connect() {
    if (isConnected()) disconnect();
    std::unique_ptr<DeviceClient> client;
    if (int error = DeviceClient::open(driverName, client)) throw DeviceClient::failure(error);
    handle = std::move(client);
    readTimeout = 0;
}

void UsbPort::disconnect() {
    if (!isConnected()) return;
    handle->close();
    handle.reset();
}

void UsbPort::setReadTimeout(uint32_t milliseconds) {
    if (!isConnected()) throw DeviceClient::failure(EBADF);
    readTimeout = milliseconds;
}

uint32_t UsbPort::transfer(uint8_t op, uint32_t code, const Pointer<char>& in, uint32_t inLength,
                           const Pointer<char>& out, uint32_t outLength, const Pointer<Event>& event,
                           uint32_t timeoutMs) {
    if (!isConnected()) throw DeviceClient::failure(EBADF);
    if ((in.isNull() && inLength > 0) || (out.isNull() && outLength > 0)) throw DeviceClient::failure(EFAULT);
    return handle->transfer(op, code, ~in, inLength, ~out, outLength, event.isNull() ? nullptr : &*event,
                            timeoutMs);
}

uint32_t UsbPort::read(Pointer<char> buffer, uint32_t length, Pointer<Event> event) {
    return transfer(deviceRead, 0, Pointer<char>(), 0, buffer, length, event, readTimeout);
}

void UsbPort::write(Pointer<char> buffer, uint32_t length, Pointer<Event> event) {
    transfer(deviceWrite, 0, buffer, length, Pointer<char>(), 0, event);
}

uint32_t UsbPort::IoControlInOut(uint32_t code, Pointer<char> in, uint32_t inLength, Pointer<char> out,
                                 uint32_t outLength, Pointer<Event> event) {
    return transfer(deviceControl, code, in, inLength, out, outLength, event);
}

} // namespace vorn
