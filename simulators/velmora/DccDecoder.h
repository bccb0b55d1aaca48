#pragma once

#include "simulators/velmora/TrackLog.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velmora {

// A speed as a decoder reads it: stop is step 0.
struct DccSpeed {
    bool emergencyStop = false;
    uint32_t step = 0;

    bool operator==(const DccSpeed& other) const {
        return emergencyStop == other.emergencyStop && step == other.step;
    }
};

// One DCC packet as a decoder on the rails reads it.
struct DccPacket {
    enum Kind {
        INVALID,
        IDLE,
        // 01DCSSSS. Only the decoder's own setting says whether it counts 14 or 28 steps, so both readings
        // are given.
        SPEED,
        // 0x3F and DSSSSSSS.
        SPEED_128,
        // F0-F4, F5-F8, F9-F12, F13-F20 or F21-F28.
        FUNCTIONS,
        // Operations-mode write of one CV byte.
        CV_WRITE,
        // A multi-function decoder instruction this station never sends.
        OTHER_INSTRUCTION,
        BASIC_ACCESSORY
    };

    Kind kind = INVALID;
    // Why the packet is invalid.
    std::string error;
    // Ones before the packet start bit.
    uint32_t preamble = 0;
    // The data bytes; the error detection byte is apart.
    std::vector<uint8_t> bytes;
    uint8_t check = 0;

    // Multi-function decoder packets.
    uint32_t address = 0;
    bool longAddress = false;
    // A long address above 10239: its first byte lies in the range the standard reserves.
    bool reservedAddress = false;
    bool forwards = false;
    DccSpeed speed28;
    DccSpeed speed14;
    // The headlight bit of the 14-step reading.
    bool light = false;
    DccSpeed speed128;
    // The functions the packet sets: firstFunction, firstFunction + 1, ...
    uint32_t firstFunction = 0;
    std::vector<bool> functions;
    uint32_t cv = 0;
    uint32_t value = 0;

    // Basic accessory packets.
    uint32_t module = 0;
    uint32_t port = 0;
    bool on = false;

    bool isLocomotive() const { return kind == SPEED || kind == SPEED_128 || kind == FUNCTIONS; }
};

// Reads a stream the way a decoder does: at least 14 preamble ones, a 0 before each byte, the error
// detection byte, the end bit 1 and at most one 0 after it. The flags must name DCC alone, and on
// locomotive packets carry 0x80 exactly when the packet has an odd number of 0 bits.
DccPacket decodeDcc(const TrackStream& stream);

// The packet in words for the track log, e.g. "DCC [03 76 | 75] loco a=3 forwards speed28=10 speed14=5
// light=on".
std::string describeDcc(const TrackStream& stream);

} // namespace velmora
