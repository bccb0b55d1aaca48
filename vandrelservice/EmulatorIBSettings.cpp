// P50Xa: the special options, the settings of the serial dialogue and the feedback settings. Only the
// emulator's memory changes; SS alone may ask the service for contact values.

#include <cstdint>
#include <string>

#include "vandrelservice/EmulatorIB.h"
#include "vandrelservice/VandrelNls.h"
#include "vorn/DataConverter.h"
#include "vorn/Exception.h"

using vorn::DataConverter;

namespace {

// The value parseParam returns for an absent parameter; INVALID below is what parseNumber returns
// for one that is not a number.
constexpr int32_t MISSING = -2;
constexpr int32_t INVALID = -1;

// The options that commands of their own read and set.
constexpr unsigned int TURNOUT_TIME = 6;
// Indices into interfaceState.specialOptions. SO can also read these, since it answers any index
// below SPECIAL_OPTIONS.
constexpr unsigned int FEEDBACK_GROUPS = 8;
constexpr unsigned int TURNOUT_MIN = 13;
constexpr unsigned int TURNOUT_MAX = 14;
constexpr unsigned int TIMER_SOURCE = 23;
constexpr unsigned int COUNTER_SOURCE = 24;
constexpr unsigned int INTERFACE_ID = 907;

std::string msg(unsigned int id) {
    return VandrelNls::msg(id);
}

std::string number(unsigned int value) {
    return DataConverter::toStr(static_cast<int32_t>(value));
}

// The line after its command word.
std::string rest(const std::string& line, std::size_t wordLength) {
    // The length must match the word the table matched; otherwise a letter of the word is read as
    // part of the first parameter.
    return line.substr(wordLength);
}

} // namespace

void EmulatorIB::parseP50XaB(std::string& line) {
    std::string text = rest(line, 1);
    cmdP50XaB(parseParam(text, 0));
}

// Only the seven listed rates are accepted. INVALID and any other number fall to the default, and
// MISSING reports the stored rate.
void EmulatorIB::cmdP50XaB(int32_t rate) {
    switch (rate) {
    case 2400:
    case 4800:
    case 9600:
    case 19200:
    case 38400:
    case 57600:
    case 115200:
        // Only the stored value: the virtual port has no rate of its own.
        interfaceState.baudRate = static_cast<uint32_t>(rate);
        answer(VandrelNls::msg(VandrelNls::BAUDRATE_CHANGED, static_cast<unsigned long>(rate)));
        break;
    case MISSING:
        answer(VandrelNls::msg(VandrelNls::BAUDRATE_IS, static_cast<unsigned long>(interfaceState.baudRate)));
        break;
    default:
        answer(msg(VandrelNls::BAUDRATE_INVALID));
        break;
    }
}

void EmulatorIB::parseP50XaCt(std::string& line) {
    std::string text = rest(line, 2);
    cmdP50XaCt(parseParam(text, 0));
}

// Only 0 and 1 change the setting; INVALID or any larger number is refused.
void EmulatorIB::cmdP50XaCt(int32_t value) {
    if (value == INVALID || value > 1) {
        answer(msg(VandrelNls::PARAMETER_INVALID));
    } else if (value == MISSING) {
        answer(interfaceState.leadingCr ? "1" : "0");
    } else {
        // Before the answer, which so shows the new setting.
        interfaceState.leadingCr = value == 1;
        answer(msg(interfaceState.leadingCr ? VandrelNls::LEADING_CR_ON : VandrelNls::LEADING_CR_OFF));
    }
}

void EmulatorIB::parseP50XaId(std::string& line) {
    std::string text = rest(line, 2);
    cmdP50XaId(parseParam(text, 0));
}

// 1 is stored and accepted. 4 and 5 are stored too but answered as not supported. Every other
// number, 0 included, is refused and changes nothing.
void EmulatorIB::cmdP50XaId(int32_t value) {
    if (value == MISSING) {
        answer(number(interfaceState.specialOptions[INTERFACE_ID]));
    } else if (value == 1) {
        interfaceState.specialOptions[INTERFACE_ID] = 1;
        answer(msg(VandrelNls::OK));
    } else if (value == 4 || value == 5) {
        interfaceState.specialOptions[INTERFACE_ID] = static_cast<unsigned char>(value);
        answer(msg(VandrelNls::VALUE_SET_NOT_SUPPORTED));
    } else {
        answer(msg(VandrelNls::PARAMETER_INVALID));
    }
}

void EmulatorIB::parseP50XaMt(std::string& line) {
    std::string text = rest(line, 2);
    cmdP50XaMt(parseParam(text, 0), parseParam(text, 1));
}

// Sets the turnout minimum and maximum, each 0 to 255. With both missing it reports them, each
// also in milliseconds at 50 per unit, so a stored 10 shows as 10(500ms).
void EmulatorIB::cmdP50XaMt(int32_t min, int32_t max) {
    if (min == INVALID || max == INVALID || min > 255 || max > 255) {
        answer(msg(VandrelNls::PARAMETER_INVALID));
    } else if (min == MISSING && max == MISSING) {
        const unsigned int low = interfaceState.specialOptions[TURNOUT_MIN];
        const unsigned int high = interfaceState.specialOptions[TURNOUT_MAX];
        answer("min=" + number(low) + "(" + number(low * 50) + "ms) max=" + number(high) + "(" +
               number(high * 50) + "ms).");
    } else if (min >= 1 && max >= 1 && min > max) {
        answer(msg(VandrelNls::MAX_BELOW_MIN));
    } else {
        // Also reached when only one value is given. That value is not compared with the stored
        // other one, so "MT 20" can leave the minimum above a stored maximum of 10. A 0 in either
        // place also skips the order check.
        if (min != MISSING) {
            interfaceState.specialOptions[TURNOUT_MIN] = static_cast<unsigned char>(min);
        }
        if (max != MISSING) {
            interfaceState.specialOptions[TURNOUT_MAX] = static_cast<unsigned char>(max);
        }
        answer(msg(VandrelNls::OK));
    }
}

void EmulatorIB::parseP50XaNr(std::string& line) {
    std::string text = rest(line, 2);
    cmdP50XaNr(parseParam(text, 0));
}

// Nothing is stored: a query always answers 0, 0 is accepted, and 1 is valid but answered as not
// supported.
void EmulatorIB::cmdP50XaNr(int32_t value) {
    if (value == INVALID || value > 1) {
        answer(msg(VandrelNls::PARAMETER_INVALID));
    } else if (value == MISSING) {
        answer("0");
    } else {
        answer(msg(value == 0 ? VandrelNls::OK : VandrelNls::VALUE_NOT_SUPPORTED));
    }
}

void EmulatorIB::parseP50XaPx(std::string& line) {
    std::string text = rest(line, 2);
    cmdP50XaPx(parseParam(text, 0));
}

// 0 turns P50X off, and 0x50 to 0x5F become the escape character, echoed in quotes. Anything else,
// INVALID included, is refused. A query answers with the escape character alone.
void EmulatorIB::cmdP50XaPx(int32_t value) {
    if (value == MISSING) {
        answer(std::string(1, framer.getEscapeChar()));
    } else if (value == 0) {
        framer.setP50xEnabled(false);
        answer(msg(VandrelNls::P50X_DISABLED));
    } else if (value >= 0x50 && value <= 0x5F) {
        framer.setEscapeChar(static_cast<char>(value));
        answer("'" + std::string(1, framer.getEscapeChar()) + "' " + msg(VandrelNls::VALUE_SET));
    } else {
        answer(msg(VandrelNls::PARAMETER_INVALID));
    }
}

void EmulatorIB::parseP50XaRt(std::string& line) {
    std::string text = rest(line, 2);
    cmdP50XaRt(parseParam(text, 0));
}

// The turnout time option, which takes 0 to 255.
void EmulatorIB::cmdP50XaRt(int32_t value) {
    if (value == INVALID || value > 255) {
        answer(msg(VandrelNls::PARAMETER_INVALID));
    } else if (value == MISSING) {
        answer(number(interfaceState.specialOptions[TURNOUT_TIME]));
    } else {
        interfaceState.specialOptions[TURNOUT_TIME] = static_cast<unsigned char>(value);
        answer(msg(VandrelNls::OK));
    }
}

void EmulatorIB::parseP50XaRw(std::string& line) {
    std::string text = rest(line, 2);
    cmdP50XaRw(parseParam(text, 0), parseParam(text, 1), parseParam(text, 2));
}

// Any parameters, absent or invalid ones included, get OK and change nothing.
void EmulatorIB::cmdP50XaRw(int32_t, int32_t, int32_t) {
    answer(msg(VandrelNls::OK));
}

namespace {

// ST and SC: validated alike, neither supported.
unsigned int checkTimerOrCounter(int32_t which, int32_t value, unsigned int unsupported) {
    // Checks run in this order: an invalid number in either place, then a missing index, then the
    // range. An index of 1 to 8 with the value absent, 0 or 1 gets the not-supported message,
    // while, for example, index 9 or value 2 is invalid.
    if (which == INVALID || value == INVALID) {
        return VandrelNls::PARAMETER_INVALID;
    }
    if (which == MISSING) {
        return VandrelNls::PARAMETER_MISSING;
    }
    if (which >= 1 && which <= 8 && (value == MISSING || value == 0 || value == 1)) {
        return unsupported;
    }
    return VandrelNls::PARAMETER_INVALID;
}

} // namespace

void EmulatorIB::parseP50XaSc(std::string& line) {
    std::string text = rest(line, 2);
    cmdP50XaSc(parseParam(text, 0), parseParam(text, 1));
}

void EmulatorIB::cmdP50XaSc(int32_t counter, int32_t value) {
    answer(msg(checkTimerOrCounter(counter, value, VandrelNls::COUNTER_NOT_SUPPORTED)));
}

void EmulatorIB::parseP50XaSt(std::string& line) {
    std::string text = rest(line, 2);
    cmdP50XaSt(parseParam(text, 0), parseParam(text, 1));
}

void EmulatorIB::cmdP50XaSt(int32_t timer, int32_t value) {
    answer(msg(checkTimerOrCounter(timer, value, VandrelNls::TIMER_NOT_SUPPORTED)));
}

void EmulatorIB::parseP50XaSe(std::string& line) {
    std::string text = rest(line, 2);
    cmdP50XaSe(parseParam(text, 0));
}

// Any non-negative number is accepted and stored modulo 256, so 300 becomes 44.
void EmulatorIB::cmdP50XaSe(int32_t value) {
    if (value == INVALID) {
        answer(msg(VandrelNls::PARAMETER_INVALID));
    } else if (value == MISSING) {
        answer(number(interfaceState.specialOptions[FEEDBACK_GROUPS]));
    } else {
        // The stored option only: the contacts watched stay those registered at the start.
        interfaceState.specialOptions[FEEDBACK_GROUPS] = static_cast<unsigned char>(value % 256);
        answer(msg(VandrelNls::OK));
    }
}

void EmulatorIB::parseP50XaSo(std::string& line) {
    std::string text = rest(line, 2);
    cmdP50XaSo(parseParam(text, 0));
}

void EmulatorIB::cmdP50XaSo(int32_t option) {
    // Read only: any index from 0 up to below SPECIAL_OPTIONS is answered from memory.
    if (option == INVALID || option >= static_cast<int32_t>(SPECIAL_OPTIONS)) {
        answer(msg(VandrelNls::PARAMETER_INVALID));
    } else if (option == MISSING) {
        answer(msg(VandrelNls::PARAMETER_MISSING));
    } else {
        answer(number(interfaceState.specialOptions[option]));
    }
}

void EmulatorIB::parseP50XaSr(std::string& line) {
    std::string text = rest(line, 2);
    cmdP50XaSr(parseParam(text, 0));
}

// Sets or reports the feedback auto reset through its own accessors, not through the special
// options.
void EmulatorIB::cmdP50XaSr(int32_t value) {
    if (value == INVALID || value > 1) {
        answer(msg(VandrelNls::PARAMETER_INVALID));
    } else if (value == MISSING) {
        answer(getFeedbackAutoReset() ? "1" : "0");
    } else {
        setFeedbackAutoReset(value == 1);
        answer(msg(VandrelNls::OK));
    }
}

void EmulatorIB::parseP50XaSs(std::string& line) {
    std::string text = rest(line, 2);
    cmdP50XaSs(parseParam(text, 0));
}

// Reads one feedback module. The number counts from 1 and becomes a 0-based byte modulo 256, so
// module 1 and module 257 both read module 0.
void EmulatorIB::cmdP50XaSs(int32_t module) {
    if (module == MISSING) {
        answer(msg(VandrelNls::PARAMETER_MISSING));
        return;
    }
    if (module == INVALID || module == 0) {
        answer(msg(VandrelNls::PARAMETER_INVALID));
        return;
    }
    try {
        const unsigned int word = *readFeedbackModuls(static_cast<unsigned char>((module - 1) % 256), 1)[0];
        std::string text = msg(VandrelNls::PORT_RANGE);
        // The first contact of the module is bit 15.
        for (int bit = 15; bit >= 0; --bit) {
            text += (word >> bit) & 1u ? '1' : '0';
        }
        answer(text + ".");
    } catch (const vorn::Exception& e) {
        answer(VandrelNls::msg(VandrelNls::ERROR_TEXT, e.getMessage().c_str()));
    }
}

void EmulatorIB::parseP50XaSx(std::string& line) {
    std::string text = rest(line, 2);
    cmdP50XaSx(parseParam(text, 0), parseParam(text, 1));
}

// Either source may be given alone: a given one is stored modulo 256 and the other is kept.
void EmulatorIB::cmdP50XaSx(int32_t timerSource, int32_t counterSource) {
    if (timerSource == INVALID || counterSource == INVALID) {
        answer(msg(VandrelNls::PARAMETER_INVALID));
    } else if (timerSource == MISSING && counterSource == MISSING) {
        answer("TimerSource:" + number(interfaceState.specialOptions[TIMER_SOURCE]) +
               " CounterSource:" + number(interfaceState.specialOptions[COUNTER_SOURCE]) + ".");
    } else {
        if (timerSource != MISSING) {
            interfaceState.specialOptions[TIMER_SOURCE] = static_cast<unsigned char>(timerSource % 256);
        }
        if (counterSource != MISSING) {
            interfaceState.specialOptions[COUNTER_SOURCE] = static_cast<unsigned char>(counterSource % 256);
        }
        answer(msg(VandrelNls::OK));
    }
}

void EmulatorIB::parseP50XaZzA(std::string& line) {
    std::string text = rest(line, 3);
    cmdP50XaZzA(parseParam(text, 0));
}

// 0 enables P50 and 1 disables it. A missing value is refused like any other.
void EmulatorIB::cmdP50XaZzA(int32_t value) {
    if (value == 0 || value == 1) {
        // Takes effect after this line: without P50 the next byte begins the next P50X command.
        framer.setP50Enabled(value == 0);
        answer(msg(VandrelNls::OK));
    } else {
        answer(msg(VandrelNls::PARAMETER_INVALID));
    }
}
