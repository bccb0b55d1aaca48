/*
 * Turns an 18-bit Motorola stream back into a MotorolaWord and then into one log line.
 * decodeMotorolaWord checks the bit count and picks the locomotive, function-decoder or accessory
 * reading from the format nibble and the fifth pair. Each of those readings goes through pairAt
 * for the nine bit pairs. Locomotive addresses come from the four address pairs as a base-3
 * number, or from the pattern table built once on first use when a pair is no trit. Any reading no
 * decoder would accept throws MotorolaDecodeError, which decodeMotorola passes on to the track log
 * that addMotorolaDecoder registers it with.
 */
#include "simulators/velmora/MotorolaDecoder.h"

#include <cstdio>
#include <map>

namespace velmora {

namespace {

// Nine pairs of two bits.
constexpr uint32_t WORD_BITS = 18;
// Set in a stream's flags when its word holds an odd number of 0 bits; decodeLoco compares it with
// its own count.
constexpr uint8_t ODD_ZEROS_FLAG = 0x80;

// Locomotive addresses 81 to 255 by their 8-bit pattern (bit 0 is the first bit on the track). Every
// pattern holds a pair that is no trit, so none of them can be read as a base-3 address.
const uint8_t extendedAddresses[175] = {
    0x02, 0x06, 0xE9, 0x0E, 0x12, 0x16, 0x1A, 0x1E, 0x22, 0x26, 0x2A, 0x2E, 0x32, 0x36, 0x3A, 0x3E, // 81
    0x42, 0x46, 0x4A, 0x4E, 0x52, 0x56, 0x5A, 0x5E, 0x62, 0x66, 0x6A, 0x6E, 0x72, 0x76, 0x7A, 0x7E, // 97
    0x82, 0x86, 0x8A, 0x8E, 0x92, 0x96, 0x9A, 0x9E, 0xA2, 0xA6, 0xF9, 0xAE, 0xB2, 0xB6, 0xBA, 0xBE, // 113
    0xC2, 0xC6, 0xCA, 0xCE, 0xD2, 0xD6, 0xDA, 0xDE, 0xE2, 0xE6, 0xEA, 0xEE, 0xF2, 0xF6, 0xFA, 0xFE, // 129
    0x08, 0x18, 0x28, 0x38, 0x48, 0x58, 0x68, 0x78, 0x88, 0x98, 0xA8, 0xB8, 0xC8, 0xD8, 0xE8, 0xF8, // 145
    0x0B, 0x1B, 0x2B, 0x3B, 0x4B, 0x5B, 0x6B, 0x7B, 0x8B, 0x9B, 0xAB, 0xBB, 0xCB, 0xDB, 0xEB, 0xFB, // 161
    0x09, 0x19, 0x29, 0x39, 0x49, 0x59, 0x69, 0x79, 0x89, 0x99, 0xA9, 0xB9, 0xC9, 0xD9, 0x0A, 0xAA, // 177
    0x20, 0x60, 0xA0, 0xE0, 0x23, 0x63, 0xA3, 0xE3, 0x21, 0x61, 0xA1, 0xE1, 0x2C, 0x6C, 0xAC, 0xEC, // 193
    0x2F, 0x6F, 0xAF, 0xEF, 0x2D, 0x6D, 0xAD, 0xED, 0x24, 0x64, 0xA4, 0xE4, 0x27, 0x67, 0xA7, 0xE7, // 209
    0x25, 0x65, 0xA5, 0xE5, 0x80, 0x83, 0x81, 0x8C, 0x8F, 0x8D, 0x84, 0x87, 0x85, 0xB0, 0xB3, 0xB1, // 225
    0xBC, 0xBF, 0xBD, 0xB4, 0xB7, 0xB5, 0x90, 0x93, 0x91, 0x9C, 0x9F, 0x9D, 0x94, 0x97, 0x95,       // 241
};

// Built on the first call by mapping the i-th table entry to address 81 + i, so the 175 entries
// give 81 to 255; later calls return the same map.
const std::map<uint8_t, uint32_t>& addressByPattern() {
    static const std::map<uint8_t, uint32_t> table = [] {
        std::map<uint8_t, uint32_t> built;
        for (uint32_t i = 0; i < sizeof extendedAddresses; ++i)
            built[extendedAddresses[i]] = 81 + i;
        return built;
    }();
    return table;
}

// The order matters: the values 0, 1 and 2 serve as trit digits in baseThree and as indexes into
// pairText's texts.
enum Pair { TRIT_0, TRIT_1, TRIT_2, NO_TRIT };

const char* pairText(Pair pair) {
    static const char* const texts[] = {"(0,0)", "(1,1)", "(1,0)", "(0,1)"};
    return texts[pair];
}

// Pair i covers bits 2i and 2i + 1.
Pair pairAt(const TrackStream& stream, uint32_t i) {
    bool lower = stream.bit(2 * i);
    bool upper = stream.bit(2 * i + 1);
    if (lower == upper) return lower ? TRIT_1 : TRIT_0;
    return lower ? TRIT_2 : NO_TRIT;
}

std::string hexByte(uint32_t value) {
    char text[8];
    // The mask keeps the text at two digits, well inside the buffer.
    std::snprintf(text, sizeof text, "%02X", value & 0xFF);
    return text;
}

uint8_t addressPattern(const TrackStream& stream) {
    uint8_t pattern = 0;
    for (uint32_t i = 0; i < 8; ++i) {
        // Bit i of the pattern is track bit i, so the first track bit lands in the lowest bit.
        if (stream.bit(i)) pattern = static_cast<uint8_t>(pattern | (1u << i));
    }
    return pattern;
}

// The four address pairs as a base-3 number, least significant trit first; -1 when one is no trit.
int32_t baseThree(const TrackStream& stream) {
    int32_t number = 0;
    int32_t weight = 1;
    for (uint32_t i = 0; i < 4; ++i) {
        Pair pair = pairAt(stream, i);
        if (pair == NO_TRIT) return -1;
        // E.g. pairs TRIT_1, TRIT_0, TRIT_2, TRIT_0 give 1 + 0*3 + 2*9 + 0*27 = 19; the largest
        // value, every pair TRIT_2, is 80.
        number += weight * static_cast<int32_t>(pair);
        weight *= 3;
    }
    return number;
}

uint32_t locoAddress(const TrackStream& stream, MotorolaWord& word) {
    int32_t number = baseThree(stream);
    if (number >= 0) {
        // Four open trits are address 0; four 0 trits are address 80.
        if (number == 80) return 0;
        if (number == 0) return 80;
        return static_cast<uint32_t>(number);
    }
    // Reached only when a pair is no trit; the whole 8-bit pattern, not the pairs, is then looked
    // up.
    uint8_t pattern = addressPattern(stream);
    auto found = addressByPattern().find(pattern);
    if (found == addressByPattern().end()) {
        throw MotorolaDecodeError("address pattern " + hexByte(pattern) + " is no locomotive address");
    }
    // Lets readers of the word see that the address came from the table.
    word.tableAddress = true;
    return found->second;
}

// A data pair that must be the trit 0 or 1.
bool binaryTrit(const TrackStream& stream, uint32_t i) {
    Pair pair = pairAt(stream, i);
    if (pair != TRIT_0 && pair != TRIT_1) {
        throw MotorolaDecodeError("pair " + std::to_string(i) + " " + pairText(pair) + " is not a 0 or 1");
    }
    return pair == TRIT_1;
}

void decodeLoco(const TrackStream& stream, MotorolaWord& word) {
    word.kind = MotorolaWord::LOCO;
    word.address = locoAddress(stream, word);
    // The fifth pair, bits 8 and 9, carries F0 and the half step: TRIT_1 and NO_TRIT set F0,
    // NO_TRIT and TRIT_2 set the half step.
    switch (pairAt(stream, 4)) {
    case TRIT_0:
        break;
    case TRIT_1:
        word.f0 = true;
        break;
    case NO_TRIT:
        word.f0 = true;
        word.halfStep = true;
        break;
    case TRIT_2:
        word.halfStep = true;
        break;
    }
    word.dataTrits = true;
    for (uint32_t i = 0; i < 4; ++i) {
        // Pair 5 + i holds bits 10 + 2i and 11 + 2i: the lower bit builds the speed, lowest bit
        // first, and the upper bit goes to efgh. E.g. bits 10 to 17 = 1,0,1,1,0,0,0,1 give speed 3
        // and efgh "0101".
        if (stream.bit(10 + 2 * i)) word.speed |= 1u << i;
        word.efgh += stream.bit(11 + 2 * i) ? '1' : '0';
        Pair pair = pairAt(stream, 5 + i);
        // A data pair whose two bits differ only clears dataTrits; speed and efgh are still filled
        // from the raw bits.
        if (pair != TRIT_0 && pair != TRIT_1) word.dataTrits = false;
    }
    uint32_t zeros = 0;
    // Counts the 0 bits of all 18 bits, address and function pairs included.
    for (uint32_t i = 0; i < WORD_BITS; ++i) {
        if (!stream.bit(i)) ++zeros;
    }
    bool flagged = (stream.flags & ODD_ZEROS_FLAG) != 0;
    // E.g. five 0 bits with the flag clear sets the mismatch; the word is still returned and
    // decoded.
    word.zeroCountMismatch = flagged != (zeros % 2 != 0);
}

void decodeFunctionDecoder(const TrackStream& stream, MotorolaWord& word) {
    word.kind = MotorolaWord::FUNCTION_DECODER;
    word.address = locoAddress(stream, word);
    // Each of pairs 5 to 8 must be trit 0 or 1, else binaryTrit throws and no word is returned.
    for (uint32_t i = 0; i < 4; ++i)
        word.functions[i] = binaryTrit(stream, 5 + i);
}

void decodeAccessory(const TrackStream& stream, MotorolaWord& word) {
    word.kind = MotorolaWord::ACCESSORY;
    // Unlike locoAddress there is no table and no swap of 0 and 80: the module is the base-3
    // number 0 to 80 itself.
    int32_t module = baseThree(stream);
    if (module < 0) {
        throw MotorolaDecodeError("accessory address pattern " + hexByte(addressPattern(stream)) +
                                  " holds no trit");
    }
    word.address = static_cast<uint32_t>(module);
    for (uint32_t i = 0; i < 3; ++i) {
        // Pairs 5 to 7 give the port 0 to 7, lowest bit first; pair 8 then gives on or off.
        if (binaryTrit(stream, 5 + i)) word.port |= 1u << i;
    }
    word.on = binaryTrit(stream, 8);
}

} // namespace

MotorolaWord decodeMotorolaWord(const TrackStream& stream) {
    // Checked first, since every reading takes fixed bit positions up to 17.
    if (stream.bitCount != WORD_BITS) {
        throw MotorolaDecodeError("a Motorola word has 18 bits, not " + std::to_string(stream.bitCount));
    }
    MotorolaWord word;
    // Only the low nibble decides, so flags with 0x80 set still select a Motorola format.
    switch (stream.getFormat()) {
    case MOTOROLA_LOCO_WORD:
        decodeLoco(stream, word);
        break;
    case MOTOROLA_WORD:
        // The fifth pair chooses: TRIT_1 a function-decoder word, TRIT_0 an accessory word; TRIT_2
        // and NO_TRIT throw.
        switch (pairAt(stream, 4)) {
        case TRIT_1:
            decodeFunctionDecoder(stream, word);
            break;
        case TRIT_0:
            decodeAccessory(stream, word);
            break;
        default:
            throw MotorolaDecodeError(std::string("function trit ") + pairText(pairAt(stream, 4)) +
                                      " names no kind of word");
        }
        break;
    default:
        throw MotorolaDecodeError("flags " + hexByte(stream.flags) + " name no Motorola word");
    }
    return word;
}

std::string describeMotorolaWord(const MotorolaWord& word) {
    std::string text;
    switch (word.kind) {
    case MotorolaWord::LOCO:
        text = "MM loco a=" + std::to_string(word.address) + " f0=" + (word.f0 ? "1" : "0") +
               (word.halfStep ? " half" : "") + " v=" + std::to_string(word.speed) + " efgh=" + word.efgh;
        if (word.zeroCountMismatch) text += " zero-count-mismatch";
        break;
    case MotorolaWord::FUNCTION_DECODER:
        text = "MM func a=" + std::to_string(word.address);
        for (size_t i = 0; i < word.functions.size(); ++i) {
            // Index 0 prints as f1, matching the function numbering F1 to F4.
            text += " f" + std::to_string(i + 1) + "=" + (word.functions[i] ? "1" : "0");
        }
        break;
    case MotorolaWord::ACCESSORY:
        text = "MM acc module=" + std::to_string(word.address) + " port=" + std::to_string(word.port) +
               (word.on ? " on" : " off");
        break;
    }
    return text;
}

std::string decodeMotorola(const TrackStream& stream) {
    // A MotorolaDecodeError passes through; TrackLog::stream catches it and logs its text in place
    // of a packet.
    return describeMotorolaWord(decodeMotorolaWord(stream));
}

void addMotorolaDecoder(TrackLog& log) {
    // One function serves both formats, since decodeMotorolaWord picks the reading from the flags
    // itself.
    log.setDecoder(MOTOROLA_LOCO_WORD, decodeMotorola);
    log.setDecoder(MOTOROLA_WORD, decodeMotorola);
}

} // namespace velmora
