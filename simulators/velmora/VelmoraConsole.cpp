/*
 * Runs one text command line against a shared VelmoraStation and returns the answer lines. execute
 * splits the line into words and dispatches on the first one. It parses the arguments with the
 * number, hexadecimal and on/off helpers and then calls the station. Argument errors and station
 * refusals become a CommandError, which turns the whole answer into a single "error: " line.
 * Otherwise the lines a command produces are followed by "ok". Decoder commands go to the
 * station's DecoderModels through decoderCommand.
 */
#include "simulators/velmora/VelmoraConsole.h"

#include <cstdlib>
#include <limits>
#include <locale>
#include <sstream>
#include <utility>

namespace velmora {

// Help text for the commands execute accepts; the argument forms listed here match the parsing
// below.
const char* const VelmoraConsole::commandHelp =
    "  short on|off            a short circuit begins or ends (\"!\" or the double quote), whatever\n"
    "                          the power\n"
    "  error <code>            station error \"$\" with the code byte\n"
    "  raw-event [<hex>]       the bytes as one bus event read; none: a read that returns nothing\n"
    "  debug <hex>             bytes for the debug channel\n"
    "  emergency 0|1           the station runs its normal or its emergency firmware\n"
    "  serial <b0> <b1> <b2>   the serial number's three bytes, in hexadecimal\n"
    "  version <text>          the version text (the rest of the line, at most 64 characters)\n"
    "  fail <code> <errno>     the next call of the control code fails with the errno value\n"
    "  short-send <n>          the next request reports n bytes taken\n"
    "  timing <scale>          the factor on the streams' track times; 0 sends at once\n"
    "  mode auto|manual        whether the station sends by itself\n"
    "  bufempty <n>            a \"#\" event with count n\n"
    "  consume <k>             manual mode: k streams go to the track\n"
    "  log                     the track log, one line each\n"
    "  stats                   the station's counters on one line\n"
    "  decoder add dcc <a>     a DCC decoder at short address 1-127 or long address 128-10239\n"
    "  decoder add mfx <id>    an mfx decoder with that mfx id, in hexadecimal with or without 0x\n"
    "  decoder get             one line a decoder, DCC by the address they were added at, then mfx\n"
    "                          by id:\n"
    "                            dcc 3 address 5 cv 1=5 29=6      (added at 3, now at 5; \"cv none\":\n"
    "                                                             no write)\n"
    "                            mfx 12345678 address 5 functions 0,3   (\"address none\",\n"
    "                                                             \"functions none\")\n"
    "Numbers are decimal or hexadecimal after 0x; hex bytes may be separated by spaces.\n";

namespace {

// An error answer carries the text of the exception.
struct CommandError {
    std::string text;
};

// Decimal, or hexadecimal after 0x; at most max.
uint32_t number(const std::string& text, uint32_t max) {
    // A bare "0x" does not count as hexadecimal here, so it then fails the decimal digit check.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    const char* allowed = hex ? "0123456789abcdefABCDEF" : "0123456789";
    // At most ten digits keeps strtoull within range for either base, so the comparison with max
    // sees the exact value. E.g. "0x1F" gives 31, while "+5" and "1e3" are not numbers.
    if (digits.empty() || digits.size() > 10 || digits.find_first_not_of(allowed) != std::string::npos) {
        throw CommandError{"not a number: " + text};
    }
    const unsigned long long value = std::strtoull(digits.c_str(), nullptr, hex ? 16 : 10);
    // max is at most the uint32_t limit, so the cast below keeps every bit.
    if (value > max) throw CommandError{"out of range: " + text};
    return static_cast<uint32_t>(value);
}

uint8_t byteNumber(const std::string& text) {
    return static_cast<uint8_t>(number(text, 255));
}

// Hexadecimal, with or without 0x; at most max.
uint32_t hexNumber(const std::string& text, uint32_t max) {
    const bool prefixed = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    // E.g. "ff" becomes "0xff" and reads as 255; "0xff" is used as given.
    return number(prefixed ? text : "0x" + text, max);
}

uint8_t hexByte(const std::string& text) {
    return static_cast<uint8_t>(hexNumber(text, 255));
}

// Pairs of hexadecimal digits; spaces between them do not count.
std::string bytesFromHex(const std::string& text) {
    std::string digits;
    for (char c : text) {
        // Blanks may fall anywhere, even inside a byte: "1 2" is the single byte 0x12.
        if (c == ' ' || c == '\t') continue;
        if (std::string("0123456789abcdefABCDEF").find(c) == std::string::npos) {
            throw CommandError{"not hexadecimal: " + text};
        }
        digits += c;
    }
    // Empty text gives no bytes and no error; raw-event accepts that, debug rejects it.
    if (digits.size() % 2 != 0) throw CommandError{"odd number of hex digits: " + text};
    std::string bytes;
    // Each two-digit slice is read as one byte.
    for (size_t i = 0; i < digits.size(); i += 2)
        bytes += static_cast<char>(std::strtoul(digits.substr(i, 2).c_str(), nullptr, 16));
    return bytes;
}

bool onOff(const std::string& text, const char* on, const char* off) {
    if (text == on) return true;
    if (text == off) return false;
    throw CommandError{std::string("expected ") + on + " or " + off + ": " + text};
}

std::string yesNo(bool on) {
    return on ? "on" : "off";
}

void expectWords(const std::vector<std::string>& words, size_t count) {
    // count includes the command word, hence count - 1 in the message.
    if (words.size() != count) throw CommandError{"expected " + std::to_string(count - 1) + " argument(s)"};
}

void requireEvents(bool queued) {
    // The station's event calls return whether the event was queued.
    if (!queued) throw CommandError{"events are disabled"};
}

// decoder add dcc <address> | decoder add mfx <id> | decoder get
std::vector<std::string> decoderCommand(DecoderModels& models, const std::vector<std::string>& words) {
    // A missing second word compares as empty and ends in the "expected add or get" error.
    const std::string what = words.size() > 1 ? words[1] : std::string();
    if (what == "get") {
        expectWords(words, 2);
        return models.getLines();
    }
    if (what != "add") throw CommandError{"expected add or get" + (what.empty() ? "" : ": " + what)};
    expectWords(words, 4);
    if (words[2] == "dcc") {
        // Values up to the uint32_t limit reach the check below, whose message names the DCC
        // range; larger ones fail in number as out of range.
        const uint32_t address = number(words[3], std::numeric_limits<uint32_t>::max());
        if (address == 0 || address > DecoderModels::highestLongAddress) {
            throw CommandError{"DCC address not in 1-10239: " + words[3]};
        }
        // addDcc and addMfx return false for an address or id that was already added.
        if (!models.addDcc(address)) throw CommandError{"DCC decoder " + words[3] + " exists already"};
    } else if (words[2] == "mfx") {
        // The id is always hexadecimal, with or without 0x, unlike the DCC address.
        const uint32_t uid = hexNumber(words[3], std::numeric_limits<uint32_t>::max());
        if (!models.addMfx(uid)) throw CommandError{"mfx decoder " + words[3] + " exists already"};
    } else {
        throw CommandError{"expected dcc or mfx: " + words[2]};
    }
    // No lines, so execute answers with "ok" alone.
    return {};
}

} // namespace

VelmoraConsole::VelmoraConsole(std::shared_ptr<VelmoraStation> served) : station(std::move(served)) {}

std::vector<std::string> VelmoraConsole::execute(const std::string& raw) {
    std::string line = raw;
    // Drops the carriage return of CRLF input so it does not stick to the last word.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> words;
    {
        std::istringstream in(line);
        std::string word;
        while (in >> word)
            words.push_back(word);
    }
    if (words.empty()) return {};
    const std::string& command = words[0];
    // The rest of the line after the command and one blank.
    const size_t restAt = line.find(command) + command.size();
    const std::string rest = restAt < line.size() ? line.substr(restAt + 1) : std::string();

    std::vector<std::string> answer;
    // Only CommandError is caught; any other exception leaves execute.
    try {
        if (command == "short") {
            expectWords(words, 2);
            requireEvents(station->setShortCircuit(onOff(words[1], "on", "off")));
        } else if (command == "error") {
            expectWords(words, 2);
            requireEvents(station->raiseError(byteNumber(words[1])));
        } else if (command == "raw-event") {
            const std::string bytes = bytesFromHex(rest);
            // More bytes than one read can return are refused before the station sees them.
            if (bytes.size() > VelmoraStation::readLimit) throw CommandError{"more than 64 bytes"};
            requireEvents(station->injectRawEvent(bytes));
        } else if (command == "debug") {
            const std::string bytes = bytesFromHex(rest);
            if (bytes.empty()) throw CommandError{"no bytes"};
            station->injectDebug(bytes);
        } else if (command == "emergency") {
            expectWords(words, 2);
            // "1" selects the emergency firmware and "0" the normal one; the first two arguments
            // are always 0.
            station->setFirmwareState(0, 0, onOff(words[1], "1", "0") ? 1 : 0);
        } else if (command == "serial") {
            expectWords(words, 4);
            station->setSerial(hexByte(words[1]), hexByte(words[2]), hexByte(words[3]));
        } else if (command == "version") {
            if (!station->setVersion(rest)) throw CommandError{"more than 64 characters"};
        } else if (command == "fail") {
            expectWords(words, 3);
            const uint32_t code = number(words[1], std::numeric_limits<uint32_t>::max());
            // The errno is read up to 4095, and 0 is refused below.
            const uint32_t error = number(words[2], 4095);
            if (error == 0) throw CommandError{"errno 0 is no failure"};
            station->failNext(code, static_cast<int32_t>(error));
        } else if (command == "short-send") {
            expectWords(words, 2);
            station->shortSendNext(number(words[1], 255));
        } else if (command == "timing") {
            expectWords(words, 2);
            std::istringstream in(words[1]);
            // The classic locale makes "0.5" read with a dot, whatever the global locale is.
            in.imbue(std::locale::classic());
            double scale = -1;
            // The eof test rejects trailing text such as "1.5x"; setTimingScale can still refuse a
            // value it does not take.
            if (!(in >> scale) || !in.eof() || !station->setTimingScale(scale)) {
                throw CommandError{"not a scale: " + words[1]};
            }
        } else if (command == "mode") {
            expectWords(words, 2);
            station->setManual(onOff(words[1], "manual", "auto"));
        } else if (command == "bufempty") {
            expectWords(words, 2);
            requireEvents(station->raiseBufferEmpty(byteNumber(words[1])));
        } else if (command == "consume") {
            expectWords(words, 2);
            // consume returns false in auto mode, where the station sends streams by itself.
            if (!station->consume(number(words[1], std::numeric_limits<uint32_t>::max()))) {
                throw CommandError{"the station is in auto mode"};
            }
        } else if (command == "log") {
            expectWords(words, 1);
            // The log lines become the answer, oldest first, followed by "ok".
            answer = station->getLog().getLines();
        } else if (command == "decoder") {
            answer = decoderCommand(station->getModels(), words);
        } else if (command == "stats") {
            expectWords(words, 1);
            VelmoraStation::Stats stats = station->getStats();
            // All counters go on one line, with power and events given as on or off.
            answer.push_back("streams " + std::to_string(stats.streams) + " sent " +
                             std::to_string(stats.sent) + " buffered " + std::to_string(stats.buffered) +
                             " overflows " + std::to_string(stats.overflows) + " dropped " +
                             std::to_string(stats.dropped) + " underruns " + std::to_string(stats.underruns) +
                             " power " + yesNo(stats.power) + " events " + yesNo(stats.events) + " mode " +
                             (stats.manual ? "manual" : "auto"));
        } else {
            throw CommandError{"unknown command " + command};
        }
    } catch (const CommandError& e) {
        // Any lines gathered before the error are discarded.
        return {"error: " + e.text};
    }
    // Every successful command ends with "ok", even one that produced other lines.
    answer.push_back("ok");
    return answer;
}

} // namespace velmora
