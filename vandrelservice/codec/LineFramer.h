#pragma once

#include <cstdint>
#include <string>

#include "vandrelservice/codec/P50Codec.h"

// Separates the three command sets that share the Intellibox's line, one byte after the other: P50
// bytes while idle, and after the escape character a P50X command, collected in a buffer of 63 bytes
// until it is complete: a text line (P50Xa) at its carriage return, a binary command (P50Xb, first byte
// 0x80 or above) at its length. In a text line a backspace takes back the last character; a line that
// fills the buffer without its carriage return is dropped silently. It keeps what is half received, so
// that any split of the bytes over reads gives the same commands. No port, no thread, no client library.
class LineFramer {
public:
    static constexpr unsigned int BUFFER_SIZE = 63;

    // What a byte completed.
    enum Frame { NOTHING, P50, P50XA, P50XB };

    LineFramer();

    // P50: the command is p50Command(). P50XA and P50XB: the command's bytes are command() until
    // endCommand(), which comes after the command has run (or failed) and before the next byte.
    Frame push(uint8_t byte);
    const P50Codec::Command& p50Command() const { return p50Done; }
    // The bytes of the P50X command just completed: a text line without its carriage return, or a
    // binary command with its opcode.
    std::string command() const;
    // Back to idle, or, without P50 between P50X commands, on to the next P50X command (a command that
    // switched P50 on or off decides for the byte after it).
    void endCommand();

    // The escape character 'X', P50 and P50X allowed, nothing half received, idle.
    void reset();
    // A program opening the port: what the last one left half received is dropped; without P50 the next
    // byte still begins a P50X command.
    void dropHalfCommand();

    char getEscapeChar() const { return escapeChar; }
    void setEscapeChar(char escape) { escapeChar = escape; }
    // P50 commands may follow a finished P50X command.
    bool isP50Enabled() const { return p50Enabled; }
    void setP50Enabled(bool enabled) { p50Enabled = enabled; }
    // The escape character starts a P50X command.
    bool isP50xEnabled() const { return p50xEnabled; }
    void setP50xEnabled(bool enabled) { p50xEnabled = enabled; }

private:
    P50Codec p50;
    P50Codec::Command p50Done;
    // A P50X command is under way (or, without P50, the next one is).
    bool p50x;
    char escapeChar;
    bool p50Enabled;
    bool p50xEnabled;
    unsigned char buffer[BUFFER_SIZE];
    unsigned int count;
    // The length of the command just completed, 0 when none waits for endCommand().
    unsigned int completed;
};
