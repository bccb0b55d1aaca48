#pragma once

#include <cstdint>
#include <string>

// The back end of the virtual serial port as the link sees it: the bytes of the control program, the
// answers to it and the driver's control requests. Calls come from several threads at once (the two
// readers wait while the main thread asks and the emulator answers). Every failure throws an exception
// of the vorn::Exception family.
//
// The bytes and the line events are one stream in the back end; the link reads them on two threads and
// puts them back in order by their positions: read() tells how many line events came before the bytes,
// a line event how many bytes came before it (both counted from open()).
class VandrelBackend {
public:
    enum ControlCode : uint32_t {
        // Output: the driver's version text and a zero byte.
        VERSION_INFO = 0x222004,
        // Output: the port's name and a zero byte.
        COM_PORT = 0x222008,
        // Output: the number of programs that have the port open, int32 little-endian.
        CONNECTED_CLIENTS = 0x22200C,
        // Waits for a line event; output: the event mask, 32-bit little-endian (bit 0 break on, bit 1
        // break off, bit 2 a program opened the port, bit 3 it closed it), then, when 12 bytes are asked
        // for, the number of bytes read() hands out before the event, 64-bit little-endian. Each
        // completion is one line event.
        LINE_EVENT = 0x222010,
        // Input: one byte, 1 on, 0 off.
        SEND_BREAK = 0x222014,
        CTS_MANUELL_OFF = 0x222018
    };

    virtual ~VandrelBackend();

    // A back end that cannot be opened throws vorn::NativeException with library text 19.
    virtual void open() = 0;
    // Idempotent. Wakes every call that waits; it fails, and so does every later call.
    virtual void close() = 0;
    // Waits until the program has sent bytes; takes at most length of them, never bytes from both sides
    // of a line event. eventsBefore: how many line events came before them; the link hands them on only
    // after as many line events, and names them so when it answers them.
    virtual uint32_t read(char* buffer, uint32_t length, uint64_t& eventsBefore) = 0;
    // Hands every byte to the program that sent the bytes read with eventsBefore, or fails. Once that
    // program has closed the port the bytes go nowhere: they are answers nobody waits for.
    virtual void write(const char* data, uint32_t length, uint64_t eventsBefore) = 0;
    // One control request; returns at most outputSize bytes.
    virtual std::string ioControl(uint32_t code, const std::string& input, uint32_t outputSize) = 0;
};
