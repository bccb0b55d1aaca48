// P50Xa: the completion of a text line, its command words, the parameter grammar, and the power, halt,
// status and boot commands.

#include <cctype>
#include <cstdint>
#include <string>

#include "vandrelservice/EmulatorIB.h"
#include "vandrelservice/VandrelNls.h"
#include "vorn/DataConverter.h"
#include "vorn/Exception.h"
#include "zel_client/Version.h"

using vorn::DataConverter;
using vorn::Pointer;

namespace {

using Run = void (*)(EmulatorIB&, std::string&);

// One entry of the command table: the word the line must begin with, the case rule, and the
// handler, which receives the line as it arrived.
struct Word {
    const char* word;
    // Tested on the upper-case line, so any letter case matches; else on the line as received.
    bool upper;
    Run run;
};

std::string errorText(const vorn::Exception& e) {
    return VandrelNls::msg(VandrelNls::ERROR_TEXT, e.getMessage().c_str());
}

} // namespace

// Returns false while the buffer does not yet end in a carriage return, so more bytes can arrive.
// Once it does, the CR is overwritten with 0, the line is handled whether or not it gets an
// answer, and true is returned.
bool EmulatorIB::parseP50XaCommand() {
    if (bufferCount == 0 || buffer[bufferCount - 1] != '\r') {
        return false;
    }
    buffer[bufferCount - 1] = 0;
    // The line ends at its first zero byte.
    std::string raw(reinterpret_cast<const char*>(buffer));
    if (raw.empty()) {
        // An empty line still gets an empty answer.
        answer("");
        return true;
    }
    const std::string upper = DataConverter::toUpper(raw);

    // In this order: a word is tested before the shorter words it begins with, and text after the word
    // is not looked at (GOX runs GO).
    static const Word words[] = {
        {"@@", false, [](EmulatorIB& ib, std::string&) { ib.cmdP50XaAtAt(); }},
        {"@", false, [](EmulatorIB& ib, std::string&) { ib.cmdP50XaAt(); }},
        {"B", true, [](EmulatorIB& ib, std::string& line) { ib.parseP50XaB(line); }},
        {"CT", true, [](EmulatorIB& ib, std::string& line) { ib.parseP50XaCt(line); }},
        {"F", true, [](EmulatorIB& ib, std::string& line) { ib.parseP50XaF(line); }},
        {"GO", true, [](EmulatorIB& ib, std::string&) { ib.cmdP50XaGo(); }},
        {"!", false, [](EmulatorIB& ib, std::string&) { ib.cmdP50XaGo(); }},
        {"HALT", true, [](EmulatorIB& ib, std::string&) { ib.cmdP50XaHalt(); }},
        {"HL", true, [](EmulatorIB& ib, std::string&) { ib.cmdP50XaHL(); }},
        {"HT", true, [](EmulatorIB& ib, std::string&) { ib.cmdP50XaHT(); }},
        {"HF", true, [](EmulatorIB& ib, std::string&) { ib.cmdP50XaHF(); }},
        {"H", true, [](EmulatorIB& ib, std::string&) { ib.cmdP50XaH(); }},
        {"?", false, [](EmulatorIB& ib, std::string&) { ib.cmdP50XaH(); }},
        {"ID", true, [](EmulatorIB& ib, std::string& line) { ib.parseP50XaId(line); }},
        {"LC", true, [](EmulatorIB& ib, std::string& line) { ib.parseP50XaLc(line); }},
        {"L", true, [](EmulatorIB& ib, std::string& line) { ib.parseP50XaL(line); }},
        {"MT", true, [](EmulatorIB& ib, std::string& line) { ib.parseP50XaMt(line); }},
        {"NR", true, [](EmulatorIB& ib, std::string& line) { ib.parseP50XaNr(line); }},
        {"PX", true, [](EmulatorIB& ib, std::string& line) { ib.parseP50XaPx(line); }},
        {"RT", true, [](EmulatorIB& ib, std::string& line) { ib.parseP50XaRt(line); }},
        {"RW", true, [](EmulatorIB& ib, std::string& line) { ib.parseP50XaRw(line); }},
        {"SC", true, [](EmulatorIB& ib, std::string& line) { ib.parseP50XaSc(line); }},
        {"SE", true, [](EmulatorIB& ib, std::string& line) { ib.parseP50XaSe(line); }},
        {"SO", true, [](EmulatorIB& ib, std::string& line) { ib.parseP50XaSo(line); }},
        {"SR", true, [](EmulatorIB& ib, std::string& line) { ib.parseP50XaSr(line); }},
        {"SS", true, [](EmulatorIB& ib, std::string& line) { ib.parseP50XaSs(line); }},
        {"STOP", true, [](EmulatorIB& ib, std::string&) { ib.cmdP50XaStop(); }},
        {".", false, [](EmulatorIB& ib, std::string&) { ib.cmdP50XaStop(); }},
        {"ST", true, [](EmulatorIB& ib, std::string& line) { ib.parseP50XaSt(line); }},
        {"SX", true, [](EmulatorIB& ib, std::string& line) { ib.parseP50XaSx(line); }},
        {"TR", true, [](EmulatorIB& ib, std::string& line) { ib.parseP50XaTr(line); }},
        {"T", true, [](EmulatorIB& ib, std::string& line) { ib.parseP50XaT(line); }},
        {"V", true, [](EmulatorIB& ib, std::string&) { ib.cmdP50XaV(); }},
        {"Y", true, [](EmulatorIB& ib, std::string&) { ib.cmdP50XaY(); }},
        {"ZzA", false, [](EmulatorIB& ib, std::string& line) { ib.parseP50XaZzA(line); }},
    };
    // The first match wins. The handler gets raw rather than upper, so parameters keep their case,
    // and each parse function drops its own word by length.
    for (const Word& word : words) {
        if (DataConverter::startsWith(word.upper ? upper : raw, word.word)) {
            word.run(*this, raw);
            return true;
        }
    }
    // A line whose word is not known is consumed without an answer.
    return true;
}

// Without letter parameters: first and second are 0, which no letter matches.
int32_t EmulatorIB::parseParam(std::string& text, int index) {
    return parseParam(text, index, 0, 0);
}

// Returns parameter number index, counting from 0, or -2 when there are fewer parameters.
// Parameters are separated by spaces, a comma, or both, and an empty slot between two commas
// counts: in "5,,3", index 1 is -2 and index 2 is 3. A one-letter parameter equal to first (case
// ignored) gives 0 and one equal to second gives 1, so with 'R' and 'F', "f" gives 1; anything
// else goes to parseNumber.
int32_t EmulatorIB::parseParam(std::string& text, int index, char first, char second) {
    int32_t result = -2;
    if (index < 0) {
        return result;
    }
    const std::size_t length = text.size();
    std::size_t position = 0;
    int counter = 0;
    while (counter <= index) {
        while (position < length && text[position] == ' ') {
            ++position;
        }
        if (position >= length) {
            break;
        }
        const std::size_t start = position;
        while (position < length && text[position] != ' ' && text[position] != ',') {
            ++position;
        }
        if (counter == index) {
            // Tabs are trimmed here, because the splitting above skips only spaces.
            const std::string parameter = DataConverter::trim(text.substr(start, position - start), " \t");
            if (!parameter.empty()) {
                const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(parameter[0])));
                if (parameter.size() == 1 && first != 0 && letter == first) {
                    result = 0;
                }
                if (parameter.size() == 1 && second != 0 && letter == second) {
                    result = 1;
                }
                if (result == -2) {
                    std::string number = parameter;
                    result = parseNumber(number);
                }
            }
        }
        while (position < length && text[position] == ' ') {
            ++position;
        }
        ++counter;
        if (position < length && text[position] == ',') {
            ++position;
        }
    }
    return result;
}

// A leading $ means hex and % means binary, so "$1F" is 31 and "%101" is 5. A sign or any other
// character gives -1, while a lone prefix such as "$" leaves no digits and reads as 0.
int32_t EmulatorIB::parseNumber(std::string& text) {
    if (text.empty()) {
        return -1;
    }
    if (text[0] == '$') {
        return parseNumber(text.substr(1), 16);
    }
    if (text[0] == '%') {
        return parseNumber(text.substr(1), 2);
    }
    return parseNumber(text, 10);
}

// Letter digits are accepted in either case, but any digit not below the base is refused, so "1A"
// is -1 in base 10.
int32_t EmulatorIB::parseNumber(std::string text, int base) {
    constexpr int64_t highest = 2147483647;
    int64_t value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else {
            return -1;
        }
        if (digit >= base) {
            return -1;
        }
        // Saturates, so that any number of digits stays within 64 bits.
        value = value * base + digit;
        if (value > highest) {
            value = highest;
        }
    }
    return static_cast<int32_t>(value);
}

// Switches power on when it can be switched and always ends halt mode. Power-on is answered even
// without switchable power, and the stop-mode note is added only when halt mode was on and is now
// off.
void EmulatorIB::cmdP50XaGo() {
    try {
        const bool wasHalted = isHaltModus();
        if (!fgPower.isNull()) {
            switchTrackPower(true);
        }
        setHaltModus(false);
        std::string text = VandrelNls::msg(VandrelNls::POWER_ON);
        if (wasHalted && !isHaltModus()) {
            text += " " + VandrelNls::msg(VandrelNls::STOP_MODE_DISABLED);
        }
        answer(text);
    } catch (const vorn::Exception& e) {
        answer(errorText(e));
    }
}

// Answers power off even when power cannot be switched, and leaves halt mode as it is.
void EmulatorIB::cmdP50XaStop() {
    try {
        if (!fgPower.isNull()) {
            switchTrackPower(false);
        }
        answer(VandrelNls::msg(VandrelNls::POWER_OFF));
    } catch (const vorn::Exception& e) {
        answer(errorText(e));
    }
}

void EmulatorIB::cmdP50XaHalt() {
    try {
        setHaltModus(true);
    } catch (const vorn::Exception& e) {
        // One answer per command: halt mode did not come on.
        answer(errorText(e));
        return;
    }
    answer(VandrelNls::msg(VandrelNls::STOP_MODE_ENABLED));
}

// Reports the power state, or that power cannot be switched, followed by the halt mode.
void EmulatorIB::cmdP50XaY() {
    try {
        std::string text;
        if (fgPower.isNull()) {
            text = VandrelNls::msg(VandrelNls::POWER_NOT_SWITCHABLE);
        } else {
            text = VandrelNls::msg(isTrackPower() ? VandrelNls::POWER_ON : VandrelNls::POWER_OFF);
        }
        text += " ";
        text += VandrelNls::msg(isHaltModus() ? VandrelNls::STOP_MODE_ENABLED : VandrelNls::STOP_MODE_DISABLED);
        answer(text);
    } catch (const vorn::Exception& e) {
        answer(errorText(e));
    }
}

// Warm boot, in this order: power off, then an emergency stop of every locomotive with the stop
// flag raised only around stopAllLoco, then reset(). An exception skips the remaining steps and
// answers its message instead.
void EmulatorIB::cmdP50XaAt() {
    try {
        if (!fgPower.isNull()) {
            switchTrackPower(false);
        }
        if (!fgControl.isNull()) {
            fgControl->setEmergencyStop(true);
            fgControl->stopAllLoco();
            fgControl->setEmergencyStop(false);
        }
        reset();
        answer(VandrelNls::msg(VandrelNls::WARM_BOOT));
    } catch (const vorn::Exception& e) {
        answer(errorText(e));
    }
}

void EmulatorIB::cmdP50XaAtAt() {
    try {
        // The cold-boot answer comes only after the service call returns without an exception.
        zelService->restartAllDigitalSystems();
        answer(VandrelNls::msg(VandrelNls::COLD_BOOT));
    } catch (const vorn::Exception& e) {
        answer(errorText(e));
    }
}

void EmulatorIB::cmdP50XaV() {
    try {
        Pointer<zel_client::Version> version = zelService->queryVersion();
        // The version number holds major times 100 plus minor, with the minor part padded to two
        // digits: 123 shows as 1.23 and 105 as 1.05.
        const uint32_t number = version->version;
        answer(version->text + " " + DataConverter::toStr(number / 100) + "." +
               DataConverter::padLeft(DataConverter::toStr(number % 100), '0', 2));
    } catch (const vorn::Exception& e) {
        answer(errorText(e));
    }
}

// H, ? and the three other help words all answer with the same no-help message.
void EmulatorIB::cmdP50XaH() {
    answer(VandrelNls::msg(VandrelNls::NO_HELP));
}

void EmulatorIB::cmdP50XaHF() {
    answer(VandrelNls::msg(VandrelNls::NO_HELP));
}

void EmulatorIB::cmdP50XaHT() {
    answer(VandrelNls::msg(VandrelNls::NO_HELP));
}

void EmulatorIB::cmdP50XaHL() {
    answer(VandrelNls::msg(VandrelNls::NO_HELP));
}
