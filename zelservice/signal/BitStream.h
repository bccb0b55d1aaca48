#pragma once

#include <cstdint>

// One track packet as the station receives it, byte for byte. The first packet bit is bit 7 of bits[0];
// bits beyond bitCount are 0.
struct BITSTREAM {
    uint8_t flags;
    uint8_t bitCount;
    uint8_t bits[14];
};

static_assert(sizeof(BITSTREAM) == 16, "the station takes exactly 16 bytes per packet");

// The flags byte: the packet's family and its sending options.
enum BitStreamFlag : uint8_t {
    // The packet holds an odd number of 0 bits.
    BITSTREAM_ODD_ZEROS = 0x80,
    BITSTREAM_SHORT_DATA = 0x40,
    BITSTREAM_MOTOROLA_DIP3 = 0x20,
    BITSTREAM_MFX = 0x08,
    BITSTREAM_DCC = 0x04,
    BITSTREAM_MOTOROLA = 0x02,
    // Motorola function-decoder and accessory words.
    BITSTREAM_MOTOROLA_WORD = 0x01
};

// Packets carry at most this many bits.
constexpr uint32_t BITSTREAM_MAX_BITS = 8 * sizeof(BITSTREAM::bits);
