#pragma once

#include "vorn/port/Port.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace vorn {

class DeviceClient;

// A handle on a device driver, named by its device path (\\.\ZelUsb3 and the like): the device of
// that name registered in this process, else the device server's socket of that name in
// $VORN_DEVICE_DIR. Transfers from several threads may be in flight at once, each with its own Event
// or none. A disconnect that races a transfer fails it (EBADF) and never pulls the handle from under
// it. Every failure throws NativeException with library text 19 and the error code.
class UsbPort : public Port {
public:
    UsbPort();
    UsbPort(const UsbPort&) = delete;
    UsbPort& operator=(const UsbPort&) = delete;
    ~UsbPort() override;

    // Takes effect at the next connect.
    void setDriverName(const std::string& name) { driverName = name; }

    // Opens the device, closing it first when it is open. A device is open for one client at a time.
    void connect() override;
    void disconnect() override;
    bool isConnected() const override;

    // A read still waiting this many milliseconds after it began is cancelled and returns 0 bytes, as
    // a device answers a read whole; 0 means no time-out. Belongs to the open port: each connect
    // starts without a time-out.
    void setReadTimeout(uint32_t milliseconds);

    // Returns the bytes that came within the read time-out; 0 is no error.
    uint32_t read(Pointer<char> buffer, uint32_t length, Pointer<Event> event) override;
    // Fails when the device takes fewer bytes than given.
    void write(Pointer<char> buffer, uint32_t length, Pointer<Event> event) override;
    // One device control request; returns the bytes the device placed in out. A null in or out with
    // length 0 sends no input or takes no output. A request still waiting timeoutMs after it began
    // (0: no limit) fails with ETIMEDOUT at once; the device, which may only be slow, still has it
    // and the handle goes on (see DeviceClient). A background request is one whose answer nobody
    // waits for in a hurry (the drain of a debug channel): its answer is taken along by the next call
    // of the handle instead of being read for it alone.
    uint32_t IoControlInOut(uint32_t code, Pointer<char> in, uint32_t inLength, Pointer<char> out,
                            uint32_t outLength, Pointer<Event> event, uint32_t timeoutMs = 0,
                            bool background = false);
    // One device control request that is not waited for: returns once it has gone out, in order with
    // the other calls; the device's answer (up to outLength bytes) is dropped.
    void IoControlPost(uint32_t code, Pointer<char> in, uint32_t inLength, uint32_t outLength);

private:
    uint32_t transfer(uint8_t op, uint32_t code, const Pointer<char>& in, uint32_t inLength,
                      const Pointer<char>& out, uint32_t outLength, const Pointer<Event>& event,
                      uint32_t timeoutMs = 0, bool background = false);

    // The handle, null while closed; a transfer holds its own share of it.
    std::shared_ptr<DeviceClient> openHandle() const;

    std::string driverName;
    mutable std::mutex handleMutex;
    std::shared_ptr<DeviceClient> handle; // under handleMutex
    uint32_t readTimeout;                 // milliseconds, 0 none
};

} // namespace vorn
