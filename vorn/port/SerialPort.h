#pragma once

#include "vorn/core/Exception.h"
#include "vorn/port/Port.h"

#include <cstdint>

namespace vorn {

// A serial port COM<n> with 8 data bits. The device path is the environment variable VORN_COM<n> when
// it is set, else /dev/ttyS<n-1>. The port is used by this process alone while it is open. Every
// failure throws NativeException with library text 20 and the system's error code.
class SerialPort : public Port {
public:
    typedef uint32_t BaudRate; // bits per second
    typedef uint8_t Parity;    // 0 none, 1 odd, 2 even, 3 mark, 4 space
    typedef uint8_t StopBits;  // 0 one, 1 one and a half (refused with 8 data bits), 2 two

    SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;
    ~SerialPort() override;

    // Settings take effect at the next connect.
    void setPortNumber(unsigned char number) { portNumber = number; }
    unsigned char getPortNumber() const { return portNumber; }
    void setBaudRate(BaudRate rate) { baudRate = rate; }
    BaudRate getBaudRate() const { return baudRate; }
    void setParity(Parity code) { parity = code; }
    Parity getParity() const { return parity; }
    void setStopBits(StopBits code) { stopBits = code; }
    StopBits getStopBits() const { return stopBits; }

    // Opens and configures the port, closing it first when it is open. On failure it stays closed.
    void connect() override;
    void disconnect() override;
    bool isConnected() const override { return handle >= 0; }

    // A read ends when all its bytes have come or this many milliseconds after it began; 0 means no
    // time-out. Belongs to the open port: each connect starts without a time-out.
    void setReadTimeout(uint32_t milliseconds);

    // Returns the bytes that came within the read time-out; 0 is no error.
    uint32_t read(Pointer<char> buffer, uint32_t length, Pointer<Event> event) override;
    // Returns once every byte has been handed to the device.
    void write(Pointer<char> buffer, uint32_t length, Pointer<Event> event) override;

private:
    NativeException failure(uint32_t error) const;
    char* checkTransfer(const Pointer<char>& buffer, uint32_t length, Event* event) const;
    void waitForPort(Event* event, bool forWrite, int32_t timeoutMs) const;

    int handle; // the open device's descriptor; -1 while closed
    unsigned char portNumber;
    BaudRate baudRate;
    Parity parity;
    StopBits stopBits;
    uint32_t readTimeout;
};

} // namespace vorn
