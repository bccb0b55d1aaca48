/*
 * Turns the HSI-88's line protocol into strings and numbers and back, without ports or threads.
 * Hexadecimal pairs are the common unit: module counts, record counts, module numbers and contact
 * bytes are all two digits each. Report decoding checks a whole line first and only then hands
 * back its module words, and contactAddress maps a global module and bit back to a bus and an
 * address on that bus.
 */
#include "zelservice/systems/Hsi88Codec.h"

#include <algorithm>

const char* const Hsi88Codec::CLEAR_COMMAND = "\r";
const char* const Hsi88Codec::T1_COMMAND = "t1\r";
const char* const Hsi88Codec::VERSION_COMMAND = "v\r";

namespace {

// Gives -1 for anything that is not a hexadecimal digit of either case.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A record is two digits of module, two of the high and two of the low byte.
const size_t recordSize = 6;
// "i", two digits of record count ahead of the records; the carriage return after them.
const size_t recordsAt = 3;

} // namespace

bool Hsi88Codec::decodeHexPair(const char* text, unsigned int& value) {
    const int high = hexDigit(text[0]);
    const int low = hexDigit(text[1]);
    if (high < 0 || low < 0) return false;
    // For "3F" this is 3 * 16 + 15 = 63.
    value = static_cast<unsigned int>(high * 16 + low);
    return true;
}

std::string Hsi88Codec::encodeHexPair(unsigned char value) {
    static const char digits[] = "0123456789abcdef";
    // For 200 this gives "c8".
    return std::string{digits[value >> 4], digits[value & 0xF]};
}

std::string Hsi88Codec::encodeModuleCommand(uint32_t left, uint32_t middle, uint32_t right) {
    // Each count is cut to its low byte, which is why startSystem rejects counts above 255.
    return "s" + encodeHexPair(static_cast<unsigned char>(left)) +
           encodeHexPair(static_cast<unsigned char>(middle)) +
           encodeHexPair(static_cast<unsigned char>(right)) + "\r";
}

bool Hsi88Codec::decodeModuleReply(const char* line, size_t length, unsigned int& total) {
    // The length includes the carriage return, so only the two characters after the first are
    // decoded.
    return length == 4 && decodeHexPair(line + 1, total);
}

std::string Hsi88Codec::decodeVersionReply(const char* line, size_t length) {
    if (length == 0) return std::string();
    // Searching up to length - 1 drops the carriage return; a reply of only "\r" gives an empty
    // string.
    return std::string(line, std::find(line, line + length - 1, '\0'));
}

bool Hsi88Codec::decodeReport(const char* line, size_t length, unsigned int totalModules,
                              std::vector<ModuleWord>& words) {
    words.clear();
    // "i0\r" and other lines of three characters or fewer are rejected; "i00\r" passes with no
    // records.
    if (length <= recordsAt || line[0] != 'i') return false;
    unsigned int records = 0;
    if (!decodeHexPair(line + 1, records)) return false;
    // The records and the carriage return must fit the line.
    if (recordsAt + records * recordSize + 1 > length) return false;
    std::vector<ModuleWord> decoded;
    decoded.reserve(records);
    for (unsigned int r = 0; r < records; ++r) {
        const char* record = line + recordsAt + r * recordSize;
        unsigned int module = 0, high = 0, low = 0;
        if (!decodeHexPair(record, module) || !decodeHexPair(record + 2, high) ||
            !decodeHexPair(record + 4, low)) {
            return false;
        }
        if (module == 0 || module > totalModules) return false;
        decoded.push_back(ModuleWord{module, static_cast<uint16_t>(high << 8 | low)});
    }
    // Filled separately and swapped in only at the end, so words stays empty when any record
    // fails.
    words.swap(decoded);
    return true;
}

Hsi88Codec::ContactAddress Hsi88Codec::contactAddress(unsigned int module, unsigned int bit, uint32_t left,
                                                      uint32_t middle) {
    const char* bus;
    unsigned int moduleOnBus;
    if (module <= left) {
        bus = "left";
        moduleOnBus = module;
    } else {
        const unsigned int rest = module - left;
        if (rest > middle) {
            bus = "right";
            moduleOnBus = rest - middle;
        } else {
            bus = "middle";
            moduleOnBus = rest;
        }
    }
    // With 2 left and 1 middle module, module 4 is right module 1, and bit 0 becomes address 1.
    return ContactAddress{bus, (moduleOnBus - 1) * 16 + bit + 1};
}
