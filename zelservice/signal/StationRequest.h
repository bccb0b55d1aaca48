#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "zelservice/signal/BitStream.h"

// The requests the service sends to the Velmora, by name, apart from the link that carries them.
// Byte 0 of every request is its whole length, byte 1 its command; 16-bit values follow least
// significant byte first.
class StationRequest {
public:
    enum Command : uint8_t { TRACK_POWER = 2, BIT_STREAM = 3, ENABLE_EVENTS = 4 };

    typedef std::array<unsigned char, 4> SwitchRequest;
    typedef std::array<unsigned char, 2 + sizeof(BITSTREAM)> BitStreamRequest;

    // 04 02 01 00 switches the track power on, 04 02 00 00 off.
    static SwitchRequest trackPower(bool on);
    // 12 03 and the packet's 16 bytes.
    static BitStreamRequest bitStream(const BITSTREAM& stream);
    // 04 04 01 00 lets the station deliver its events, 04 04 00 00 stops them.
    static SwitchRequest enableEvents(bool on);

    // What a request says, read back from its bytes (the station's side, and tests).
    struct Decoded {
        Command command;
        // The switch of a track power or enable-events request.
        bool on;
        BITSTREAM stream;
    };
    // False for bytes that are none of the three requests, or whose length byte is not theirs.
    static bool decode(const unsigned char* bytes, size_t length, Decoded& request);
};
