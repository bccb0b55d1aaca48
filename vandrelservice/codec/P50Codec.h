#pragma once

#include <cstdint>
#include <string>

// The bytes of the 6050/6051 computer interface (P50): a command byte, or a command byte followed by
// an address byte, without framing or handshake; only the feedback reads answer, two bytes a module.
// The codec keeps a command byte that waits for its address byte, so that any split of the bytes over
// reads gives the same commands. No port, no thread, no client library.
class P50Codec {
public:
    enum Kind : uint8_t {
        // 0 to 31, then the address: the speed in bits 0 to 3 (15 turns the locomotive), the light in bit 4.
        LOCO,
        // 64 to 79, then the address: F1 to F4 in bits 0 to 3.
        FUNCTIONS,
        // 33 (port 1) or 34 (port 0), then the address; address 0 is accessory 256.
        TURNOUT_ON,
        // 32: every accessory switched on is switched off again.
        TURNOUTS_OFF,
        // 96 on, 97 off.
        POWER,
        // 128 reads the present values, 192 the values held since the last read.
        FEEDBACK_MODE,
        // 129 to 159: modules 1 to code - 128.
        FEEDBACK_MODULES,
        // 193 to 223: module code - 192.
        FEEDBACK_MODULE
    };

    struct Command {
        Kind kind = POWER;
        // The command byte as received.
        uint8_t code = 0;
        // The address byte of LOCO, FUNCTIONS and TURNOUT_ON; 0 for the others.
        uint8_t address = 0;

        bool operator==(const Command& other) const {
            return kind == other.kind && code == other.code && address == other.address;
        }
    };

    // True when the byte completes a command; a byte without a meaning completes nothing, and a command
    // byte that needs an address waits for the next byte, whatever its value.
    bool decode(uint8_t byte, Command& command);
    // A command byte waits for its address byte.
    bool isWaiting() const { return waiting != NONE; }
    // Drops a half-received command.
    void reset();

    // The bytes of a command, in order.
    static std::string encode(const Command& command);
    // The answer of one module of 16 contacts: bits 8 to 15, then bits 0 to 7.
    static std::string module(unsigned int word);

private:
    enum Waiting : uint8_t { NONE, FOR_LOCO, FOR_FUNCTIONS, FOR_TURNOUT };

    Waiting waiting = NONE;
    uint8_t firstByte = 0;
};
