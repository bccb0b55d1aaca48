#pragma once

#include "simulators/velmora/TrackLog.h"

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace velmora {

// One Motorola word read back from its 18 bits: nine pairs, the first four the address, the fifth the
// function trit, the last four the data. A pair (0,0) is the trit 0, (1,1) the trit 1, (1,0) the trit 2
// (lower index first); (0,1) is no trit.
struct MotorolaWord {
    enum Kind { LOCO, FUNCTION_DECODER, ACCESSORY };

    Kind kind = LOCO;
    // Locomotive and function-decoder words: the locomotive address 0 to 255. Accessory words: the module.
    uint32_t address = 0;
    // The address pattern held a pair that is no trit: it came from the table of addresses 81 to 255.
    bool tableAddress = false;

    // Locomotive words.
    bool f0 = false;
    // The function trit was (0,1) (F0 on) or (1,0) (F0 off): the word carries a half step.
    bool halfStep = false;
    // The speed value from the bits at 10, 12, 14, 16 (bit 0 first).
    uint32_t speed = 0;
    // The bits at 11, 13, 15, 17 as text, E first.
    std::string efgh;
    // Every data pair is a trit: the data read as an M1 word with speed value speed.
    bool dataTrits = false;
    // The 0x80 flag does not match the count of 0 bits of the word.
    bool zeroCountMismatch = false;

    // Function-decoder words: F1 to F4.
    std::array<bool, 4> functions{};

    // Accessory words.
    uint32_t port = 0;
    bool on = false;
};

// Not a Motorola word, or one no decoder would accept.
class MotorolaDecodeError : public std::runtime_error {
public:
    explicit MotorolaDecodeError(const std::string& what) : std::runtime_error(what) {}
};

// Reads a stream of flags 0x02 (locomotive word) or 0x03 (function-decoder or accessory word).
MotorolaWord decodeMotorolaWord(const TrackStream& stream);
// "MM loco a=3 f0=0 v=6 efgh=0101", "MM func a=1 f1=1 f2=0 f3=0 f4=0", "MM acc module=5 port=3 on".
std::string describeMotorolaWord(const MotorolaWord& word);
// Both, for the track log.
std::string decodeMotorola(const TrackStream& stream);
// Lets the log decode both Motorola formats.
void addMotorolaDecoder(TrackLog& log);

} // namespace velmora
