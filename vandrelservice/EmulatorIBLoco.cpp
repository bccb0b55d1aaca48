// Locomotives in both command sets: the speed conversions, the shared drive operation, the L, F and LC
// lines and the binary locomotive and function commands.

#include <cstdint>
#include <cstring>
#include <string>

#include "vandrelservice/EmulatorIB.h"
#include "vandrelservice/VandrelNls.h"
#include "vorn/DataConverter.h"
#include "vorn/Exception.h"
#include "zel_client/LocoProtocol.h"

using vorn::DataConverter;
using vorn::Pointer;
using zel_client::LocoDecoder;

namespace {

// Returned by parseParam for an absent parameter, so every handler here treats -2 as "not given".
constexpr int32_t MISSING = -2;
// Returned by parseNumber for a parameter that is not a number in its base.
constexpr int32_t INVALID = -1;
// The top of the 0 to 127 speed scale that both command sets use.
constexpr int32_t HIGHEST_SPEED = 127;

std::string errorText(const vorn::Exception& e) {
    return VandrelNls::msg(VandrelNls::ERROR_TEXT, e.getMessage().c_str());
}

// A function or direction parameter: absent, 0 or 1.
bool isFlag(int32_t value) {
    // MISSING passes too, so the callers must still handle an absent value themselves.
    return value == MISSING || value == 0 || value == 1;
}

// The protocol's function count: function i exists only when i is below it, and every loop in this
// file checks that before touching a function.
uint32_t functionsOf(const Pointer<LocoDecoder>& decoder) {
    return decoder->getProtocol()->getMaxFunctions();
}

} // namespace

// Maps the 0 to 127 speed scale onto the protocol's steps with integer division. Without
// railwareFix, speed 1 is kept for emergency stop, so 0 and 1 give step 0 and driving starts at 2:
// speed 64 with 28 steps gives 62 * 28 / 126 = 13, plus 1, which is step 14. With railwareFix,
// driving starts at 1, and speed 64 gives 63 * 28 / 126 + 1 = 15.
int EmulatorIB::calculateFahrstufeFromSpeed(int speed, Pointer<zel_client::LocoProtocol> protocol) {
    const int max = static_cast<int>(protocol->getMaxSpeedStep());
    if (railwareFix) {
        return speed <= 0 ? 0 : (speed - 1) * max / 126 + 1;
    }
    return speed <= 1 ? 0 : (speed - 2) * max / 126 + 1;
}

// The inverse of calculateFahrstufeFromSpeed, again truncating. Step 14 of 28 without railwareFix
// gives 126 * 13 / 28 + 2 = 58 + 2 = 60, so a speed read back can differ from the one sent.
// Without railwareFix, an emergency stop reads as speed 1 whatever the step.
int EmulatorIB::calculateSpeed(Pointer<LocoDecoder> decoder) {
    if (!railwareFix && decoder->isEmergencyStop()) {
        return 1;
    }
    const int step = static_cast<int>(decoder->getSpeedStep());
    const int max = static_cast<int>(decoder->getProtocol()->getMaxSpeedStep());
    // A protocol without steps has no speed to show.
    if (step == 0 || max == 0) {
        return 0;
    }
    return 126 * (step - 1) / max + (railwareFix ? 1 : 2);
}

// Applies one drive command. A negative speed, such as MISSING, leaves the speed as it is. Speed 1
// without railwareFix is an emergency stop. The direction is written only when it differs, and F0
// to F4 are written as far as the protocol has them.
void EmulatorIB::implLok(Pointer<LocoDecoder> decoder, int speed, bool forwards, bool f0, bool f1, bool f2,
                         bool f3, bool f4) {
    if (speed >= 0) {
        if (!railwareFix && speed == 1) {
            decoder->setEmergencyStop(true);
        } else {
            const int step = calculateFahrstufeFromSpeed(speed, decoder->getProtocol());
            // The service keeps an emergency stop through new speeds: a driving speed ends it, as on
            // an Intellibox. Halt mode drops the speed, so the stop stays then, as it does for a step
            // the protocol does not have.
            if (decoder->isEmergencyStop() && !isHaltModus() &&
                step <= static_cast<int>(decoder->getProtocol()->getMaxSpeedStep())) {
                decoder->setEmergencyStop(false);
            }
            decoder->setSpeedStep(static_cast<uint32_t>(step));
        }
    }
    const LocoDecoder::LocoDirection wanted =
        forwards ? LocoDecoder::DIRECTION_FORWARDS : LocoDecoder::DIRECTION_REARWARDS;
    // The toggle impulse flag is raised only for the direction change and cleared straight after
    // it, so a direction that is already right changes nothing at all.
    if (decoder->getDirection() != wanted) {
        decoder->setToggleImpulse(true);
        decoder->setDirection(wanted);
        decoder->setToggleImpulse(false);
    }
    const bool functions[] = {f0, f1, f2, f3, f4};
    const uint32_t count = functionsOf(decoder);
    for (uint32_t i = 0; i < 5 && i < count; ++i) {
        decoder->setFunction(i, functions[i] ? 1 : 0);
    }
}

// The text L command takes the address, speed, F0, direction (R for 0, F for 1, or a number), then
// F1 to F4, for example "L 3, 60, 1, F". With only an address it reports the locomotive; otherwise
// it sets it.
void EmulatorIB::parseP50XaL(std::string& line) {
    // Drops the command word L, so that parameter 0 is the address.
    std::string text = line.substr(1);
    const int32_t address = parseParam(text, 0);
    const int32_t speed = parseParam(text, 1);
    const int32_t f0 = parseParam(text, 2);
    const int32_t direction = parseParam(text, 3, 'R', 'F');
    const int32_t f1 = parseParam(text, 4);
    const int32_t f2 = parseParam(text, 5);
    const int32_t f3 = parseParam(text, 6);
    const int32_t f4 = parseParam(text, 7);
    if (address == MISSING) {
        answer(VandrelNls::msg(VandrelNls::ADDRESS_MISSING));
        return;
    }
    // F1 to F4 are checked before the address is looked up and share one message; speed, direction
    // and F0 are checked after the lookup and each has a message of its own.
    if (!isFlag(f1) || !isFlag(f2) || !isFlag(f3) || !isFlag(f4)) {
        answer(VandrelNls::msg(VandrelNls::PARAMETER_INVALID));
        return;
    }
    try {
        // An invalid address (-1) reads as the highest unsigned one, which the lookup refuses.
        Pointer<LocoDecoder> decoder = findLocoDecoder(static_cast<uint32_t>(address));
        // All seven missing means a query rather than a drive command.
        if (speed == MISSING && f0 == MISSING && direction == MISSING && f1 == MISSING && f2 == MISSING &&
            f3 == MISSING && f4 == MISSING) {
            cmdP50XaL(decoder);
        } else if (speed == INVALID || speed > HIGHEST_SPEED) {
            answer(VandrelNls::msg(VandrelNls::SPEED_INVALID));
        } else if (!isFlag(direction)) {
            answer(VandrelNls::msg(VandrelNls::DIRECTION_INVALID));
        } else if (!isFlag(f0)) {
            answer(VandrelNls::msg(VandrelNls::FUNCTION_INVALID, 0u));
        } else {
            cmdP50XaL(decoder, speed, f0, direction, f1, f2, f3, f4);
        }
    } catch (const vorn::Exception& e) {
        answer(errorText(e));
    }
}

// Builds a line such as "Lokadr.:3 V:60(14)". It holds the speed from calculateSpeed, the raw step
// in brackets, the direction word, "fru" while the toggle impulse is set, and F0 up to F4 as far
// as the protocol has them.
void EmulatorIB::cmdP50XaL(Pointer<LocoDecoder> decoder) {
    try {
        std::string text = "Lokadr.:" + DataConverter::toStr(decoder->getAddress()) +
                           " V:" + DataConverter::toStr(static_cast<int32_t>(calculateSpeed(decoder))) + "(" +
                           DataConverter::toStr(decoder->getSpeedStep()) + ")";
        if (decoder->getDirection() == LocoDecoder::DIRECTION_FORWARDS) {
            text += " " + VandrelNls::msg(VandrelNls::FORWARDS);
        } else if (decoder->getDirection() == LocoDecoder::DIRECTION_REARWARDS) {
            text += " " + VandrelNls::msg(VandrelNls::REARWARDS);
        }
        if (decoder->isToggleImpulse()) {
            text += " fru";
        }
        const uint32_t count = functionsOf(decoder);
        for (uint32_t i = 0; i < count && i < 5; ++i) {
            text += " F" + DataConverter::toStr(i) + ":" + DataConverter::toStr(decoder->getFunction(i));
        }
        answer(text + ".");
    } catch (const vorn::Exception& e) {
        answer(errorText(e));
    }
}

void EmulatorIB::cmdP50XaL(Pointer<LocoDecoder> decoder, int32_t speed, int32_t f0, int32_t direction,
                           int32_t f1, int32_t f2, int32_t f3, int32_t f4) {
    try {
        // What the line leaves out stays as the decoder holds it; an absent speed leaves the step.
        if (direction == MISSING) {
            // Any direction other than rearwards counts as forwards here.
            direction = decoder->getDirection() == LocoDecoder::DIRECTION_REARWARDS ? 0 : 1;
        }
        const uint32_t count = functionsOf(decoder);
        int32_t functions[] = {f0, f1, f2, f3, f4};
        for (uint32_t i = 0; i < 5; ++i) {
            if (functions[i] == MISSING) {
                // A missing function that the protocol does not have reads as 0, so implLok, which
                // skips it anyway, gets a defined value.
                functions[i] = i < count ? static_cast<int32_t>(decoder->getFunction(i)) : 0;
            }
        }
        implLok(decoder, speed, direction > 0, functions[0] > 0, functions[1] > 0, functions[2] > 0,
                functions[3] > 0, functions[4] > 0);
        std::string text = VandrelNls::msg(VandrelNls::OK);
        // A switched-off track takes precedence. The halt note is added only for speeds above 1,
        // so a missing speed, 0 or 1 never gets it.
        if (!fgPower.isNull() && !isTrackPowerOn()) {
            text += " " + VandrelNls::msg(VandrelNls::POWER_OFF);
        } else if (isHaltModus() && speed > 1) {
            text += " " + VandrelNls::msg(VandrelNls::STOP_MODE_ENABLED);
        }
        answer(text);
    } catch (const vorn::Exception& e) {
        answer(errorText(e));
    }
}

// The text F command takes the address, then F1 to F8. Each may be absent, 0 or 1, and an absent
// one keeps its current value.
void EmulatorIB::parseP50XaF(std::string& line) {
    std::string text = line.substr(1);
    const int32_t address = parseParam(text, 0);
    int32_t f[8];
    for (int i = 0; i < 8; ++i) {
        f[i] = parseParam(text, i + 1);
    }
    if (address == MISSING) {
        answer(VandrelNls::msg(VandrelNls::ADDRESS_MISSING));
        return;
    }
    for (int32_t value : f) {
        if (!isFlag(value)) {
            answer(VandrelNls::msg(VandrelNls::PARAMETER_INVALID));
            return;
        }
    }
    try {
        Pointer<LocoDecoder> decoder = findLocoDecoder(static_cast<uint32_t>(address));
        cmdP50XaF(decoder, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]);
    } catch (const vorn::Exception& e) {
        answer(errorText(e));
    }
}

// Function i is written only when the protocol has it (count above i). The answer then lists those
// same functions as they now stand, so a locomotive with fewer functions shows fewer entries.
void EmulatorIB::cmdP50XaF(Pointer<LocoDecoder> decoder, int32_t f1, int32_t f2, int32_t f3, int32_t f4,
                           int32_t f5, int32_t f6, int32_t f7, int32_t f8) {
    try {
        const int32_t values[] = {f1, f2, f3, f4, f5, f6, f7, f8};
        const uint32_t count = functionsOf(decoder);
        for (uint32_t i = 1; i <= 8; ++i) {
            if (count > i && values[i - 1] != MISSING) {
                decoder->setFunction(i, static_cast<uint32_t>(values[i - 1]));
            }
        }
        std::string text =
            VandrelNls::msg(VandrelNls::LOCO_ADDRESS, static_cast<unsigned long>(decoder->getAddress()));
        for (uint32_t i = 1; i <= 8 && i < count; ++i) {
            text += " F" + DataConverter::toStr(i) + ":" + DataConverter::toStr(decoder->getFunction(i));
        }
        answer(text);
    } catch (const vorn::Exception& e) {
        answer(errorText(e));
    }
}

// The text LC command, tested before L in the word table. It drops two characters and answers with
// the description of the protocol found for the address.
void EmulatorIB::parseP50XaLc(std::string& line) {
    std::string text = line.substr(2);
    const int32_t address = parseParam(text, 0);
    if (address == MISSING) {
        answer(VandrelNls::msg(VandrelNls::ADDRESS_MISSING));
        return;
    }
    try {
        cmdP50XaLc(findLocoProtocol(static_cast<uint32_t>(address)));
    } catch (const vorn::Exception& e) {
        answer(errorText(e));
    }
}

void EmulatorIB::cmdP50XaLc(Pointer<zel_client::LocoProtocol> protocol) {
    answer(protocol->getDescription());
}

// Joins the two address bytes, low byte first: 0x03 and 0x01 give 259. On failure it sends the
// single byte 0x0C itself and returns a null pointer, so callers just return without sending
// anything more.
Pointer<LocoDecoder> EmulatorIB::findOrRefuse(unsigned char addressLow, unsigned char addressHigh) {
    try {
        return findLocoDecoder(addressLow + 256u * addressHigh);
    } catch (const vorn::Exception&) {
        sendData('\x0C');
        return Pointer<LocoDecoder>();
    }
}

// The binary drive command. The low seven bits of the speed byte are the 0 to 127 speed; 0x20 in
// flags means forwards and 0x10 means F0. F1 to F4 come from the low four flag bits only when 0x80
// is set; otherwise they keep their current values.
void EmulatorIB::cmdP50XbXLok(unsigned char addressLow, unsigned char addressHigh, unsigned char speed,
                              unsigned char flags) {
    Pointer<LocoDecoder> decoder = findOrRefuse(addressLow, addressHigh);
    if (decoder.isNull()) {
        return;
    }
    try {
        bool f[4];
        const uint32_t count = functionsOf(decoder);
        for (uint32_t i = 1; i <= 4; ++i) {
            if ((flags & 0x80) != 0) {
                f[i - 1] = (flags >> (i - 1)) & 1u;
            } else {
                f[i - 1] = count > i && decoder->getFunction(i) != 0;
            }
        }
        implLok(decoder, speed & 0x7F, (flags & 0x20) != 0, (flags & 0x10) != 0, f[0], f[1], f[2], f[3]);
    } catch (const vorn::Exception&) {
        sendData('\x0B');
        return;
    }
    // Only one result byte is sent: switched-off power wins over halt mode, and halt mode wins
    // over plain success.
    if (!fgPower.isNull() && !isTrackPowerOn()) {
        sendData('\x42');
    } else if (isHaltModus()) {
        sendData('\x41');
    } else {
        sendData('\x00');
    }
}

// Bit i of the byte goes to function first + i, for each function the protocol has. With first 9
// and bits 0x05, F9 and F11 are switched on and F10 off, and functions from the count upward are
// skipped.
void EmulatorIB::setFunctionByte(Pointer<LocoDecoder> decoder, uint32_t first, unsigned char bits) {
    const uint32_t count = functionsOf(decoder);
    for (uint32_t i = 0; i < 8; ++i) {
        if (count > first + i) {
            decoder->setFunction(first + i, (bits >> i) & 1u);
        }
    }
}

// The reverse of setFunctionByte. A function the protocol lacks reads as bit 0, and on an
// exception the bits found so far are returned.
unsigned char EmulatorIB::getFunctionByte(Pointer<LocoDecoder> decoder, uint32_t first) {
    unsigned char bits = 0;
    try {
        const uint32_t count = functionsOf(decoder);
        for (uint32_t i = 0; i < 8; ++i) {
            if (count > first + i && decoder->getFunction(first + i) != 0) {
                bits |= static_cast<unsigned char>(1u << i);
            }
        }
    } catch (const vorn::Exception&) {
        // The bits gathered so far.
    }
    return bits;
}

// F1 to F8, one bit each, starting at bit 0.
void EmulatorIB::cmdP50XbXFunc(unsigned char addressLow, unsigned char addressHigh, unsigned char functions) {
    setFunctions(addressLow, addressHigh, 1, functions);
}

// F9 to F16, one bit each, starting at bit 0.
void EmulatorIB::cmdP50XbXFuncX(unsigned char addressLow, unsigned char addressHigh, unsigned char functions) {
    setFunctions(addressLow, addressHigh, 9, functions);
}

// Answers 0x00 only after all bits are written. A failure part way answers 0x0B and leaves the
// functions written before it already set.
void EmulatorIB::setFunctions(unsigned char addressLow, unsigned char addressHigh, uint32_t first,
                              unsigned char functions) {
    Pointer<LocoDecoder> decoder = findOrRefuse(addressLow, addressHigh);
    if (decoder.isNull()) {
        return;
    }
    try {
        setFunctionByte(decoder, first, functions);
    } catch (const vorn::Exception&) {
        sendData('\x0B');
        return;
    }
    sendData('\x00');
}

void EmulatorIB::cmdP50XbXFuncSts(unsigned char addressLow, unsigned char addressHigh) {
    reportFunctions(addressLow, addressHigh, 1);
}

void EmulatorIB::cmdP50XbXFuncXSts(unsigned char addressLow, unsigned char addressHigh) {
    reportFunctions(addressLow, addressHigh, 9);
}

// The success byte goes first and the function byte after it. getFunctionByte swallows read
// errors, so once the decoder is found, both bytes always follow.
void EmulatorIB::reportFunctions(unsigned char addressLow, unsigned char addressHigh, uint32_t first) {
    Pointer<LocoDecoder> decoder = findOrRefuse(addressLow, addressHigh);
    if (decoder.isNull()) {
        return;
    }
    const unsigned char bits = getFunctionByte(decoder, first);
    sendData('\x00');
    sendData(static_cast<char>(bits));
}

namespace {

// The data bytes of a status answer, in one write.
Pointer<char> dataBytes(const unsigned char* bytes, int32_t count) {
    // Copies the local bytes into a new heap buffer that is handed to a DynamicPointer together
    // with its length.
    char* copy = new char[count];
    Pointer<char> data = vorn::DynamicPointer<char>(copy, count);
    std::memcpy(copy, bytes, static_cast<std::size_t>(count));
    return data;
}

} // namespace

// Answers 0x00 and then three bytes. The first is the speed from calculateSpeed. The second is a
// flag byte laid out like the one cmdP50XbXLok reads: F1 to F4 in the low bits, 0x10 for F0, and
// 0x20 for any direction but rearwards. The third is 1 during an emergency stop or toggle impulse,
// else the step plus one, so step 14 gives 15 and step 0 stays 0.
void EmulatorIB::cmdP50XbXLokSts(unsigned char addressLow, unsigned char addressHigh) {
    Pointer<LocoDecoder> decoder = findOrRefuse(addressLow, addressHigh);
    if (decoder.isNull()) {
        return;
    }
    // Zeroed, so that a read error part way through still sends defined bytes.
    unsigned char bytes[3] = {0, 0, 0};
    try {
        bytes[0] = static_cast<unsigned char>(calculateSpeed(decoder));
        const uint32_t count = functionsOf(decoder);
        unsigned char flags = 0;
        for (uint32_t i = 1; i <= 4; ++i) {
            if (count > i && decoder->getFunction(i) != 0) {
                flags |= static_cast<unsigned char>(1u << (i - 1));
            }
        }
        if (count > 0 && decoder->getFunction(0) != 0) {
            flags |= 0x10;
        }
        if (decoder->getDirection() != LocoDecoder::DIRECTION_REARWARDS) {
            flags |= 0x20;
        }
        bytes[1] = flags;
        if (decoder->isEmergencyStop() || decoder->isToggleImpulse()) {
            bytes[2] = 1;
        } else if (decoder->getSpeedStep() != 0) {
            bytes[2] = static_cast<unsigned char>(decoder->getSpeedStep() + 1);
        }
    } catch (const vorn::Exception&) {
        // The bytes filled so far.
    }
    sendData('\x00');
    sendData(dataBytes(bytes, 3));
}

// Answers 0x00 and then four bytes. The first is 2 for a protocol whose id starts with "D", else
// 0. The second is the protocol's highest step, capped at 255. The last two echo the address bytes
// back; the high one keeps its low six bits with 0x40 added, so 0x01 goes out as 0x41.
void EmulatorIB::cmdP50XbXLokCfg(unsigned char addressLow, unsigned char addressHigh) {
    Pointer<LocoDecoder> decoder = findOrRefuse(addressLow, addressHigh);
    if (decoder.isNull()) {
        return;
    }
    unsigned char bytes[4] = {0, 0, 0, 0};
    try {
        Pointer<zel_client::LocoProtocol> protocol = decoder->getProtocol();
        bytes[0] = DataConverter::startsWith(protocol->getId(), "D") ? 2 : 0;
        const uint32_t steps = protocol->getMaxSpeedStep();
        bytes[1] = static_cast<unsigned char>(steps > 255 ? 255 : steps);
        bytes[2] = addressLow;
        bytes[3] = static_cast<unsigned char>((addressHigh & 0x3F) | 0x40);
    } catch (const vorn::Exception&) {
        // The bytes filled so far.
    }
    sendData('\x00');
    sendData(dataBytes(bytes, 4));
}
