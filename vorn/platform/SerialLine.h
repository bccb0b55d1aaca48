#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vorn::platform {

// A serial device as the ports see it: a descriptor in non-blocking mode. Every function returns 0 or
// the errno value of the call that failed.

// Opens path for this process alone: TIOCEXCL keeps other opens out, and an exclusive flock also holds
// against root, whom TIOCEXCL lets through.
int serialOpen(const std::string& path, int& descriptor);

// Raw 8-bit line with the given rate (bits per second), parity code (0 none, 1 odd, 2 even, 3 mark,
// 4 space) and stop-bit code (0 one, 2 two). One and a half stop bits do not exist with 8 data bits
// and give EINVAL, like a rate the device does not take.
int serialConfigure(int descriptor, uint32_t baudRate, uint8_t parity, uint8_t stopBits);

// Releases the exclusive use and closes the descriptor.
void serialClose(int descriptor);

// Transfers what the device takes or has now; count 0 when it would have to wait. A hang-up (the
// far end gone) is EIO.
int serialRead(int descriptor, char* buffer, size_t length, size_t& count);
int serialWrite(int descriptor, const char* buffer, size_t length, size_t& count);

} // namespace vorn::platform
