#pragma once

#include "simulators/velmora/TrackLog.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velmora {

// One mfx packet as a decoder on the rails reads it.
struct MfxPacket {
    enum Kind {
        INVALID,
        // Address and function field, with or without the speed field.
        SPEED_FKT,
        // The address alone.
        VERIFY,
        // Commands to address 0.
        PING,
        NADR,
        BAKE
    };

    Kind kind = INVALID;
    std::string error;
    // The packet in the order it goes onto the track, stuffing removed, CRC included; "" when the
    // stuffing does not hold.
    std::string bits;

    uint32_t address = 0;
    // 7, 9, 11 or 14: the address form.
    uint32_t addressBits = 0;

    // SPEED_FKT.
    bool withSpeed = false;
    bool rearwards = false;
    bool emergencyStop = false;
    // 0 is stop.
    uint32_t speed = 0;
    // The states the function field holds: 4, 8 or 16; F0 first.
    std::vector<bool> functions;

    // PING and NADR: the decoder's mfx id; NADR: the address it takes.
    uint32_t uid = 0;
    uint32_t newAddress = 0;
    // BAKE.
    uint32_t centralId = 0;
    uint32_t counter = 0;
};

// Reads a stream the way a decoder does: the packet stands in the stream last bit first; a 0 follows
// every eight 1s in a row and is dropped; the last 8 bits are the CRC-8 (polynomial x^8 + x^2 + x + 1,
// register preset 0x7F). The flags must name mfx alone and carry 0x80 exactly when the stream has an odd
// number of 0 bits.
MfxPacket decodeMfx(const TrackStream& stream);

// The packet in words for the track log, e.g. "mfx loco a=3 forwards speed=10 f16 on=f0".
std::string describeMfx(const TrackStream& stream);

} // namespace velmora
