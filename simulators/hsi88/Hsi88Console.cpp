/*
 * Turns one text command line into calls on a shared Hsi88Device. execute strips a trailing CR,
 * splits the line at whitespace and checks the arguments with the local number parser. It then
 * maps each command word to one device control, a sleep, the drop callback or the ended flag. raw,
 * version and reply take their payload from the original line through rest rather than from the
 * split words, so blanks inside it survive. A rejected line leaves the device untouched and
 * returns a usage text in error.
 */
#include "simulators/hsi88/Hsi88Console.h"

#include <chrono>
#include <cstdint>
#include <sstream>
#include <thread>
#include <utility>

namespace hsi88 {

// The branches of execute decide what is accepted; this text only describes them and must be kept
// in step with them.
const char* const Hsi88Console::commandHelp =
    "  contact <module> <contact> <0|1>   one contact of a global module (contact 1 to 16)\n"
    "  module <module> <hex>              all 16 contacts of a global module (contact c is bit c-1)\n"
    "  raw <bytes>                        sends the rest of the line as it is (\\r, \\n, \\\\ and\n"
    "                                     \\xNN escapes)\n"
    "  version <text>                     the version text (the rest of the line)\n"
    "  reply <t|v|s|cr> [<bytes>]         replaces an answer (escapes as for raw); no bytes: silence\n"
    "  standard                           every answer as standard, without delay\n"
    "  delay <ms>                         answers come this much later\n"
    "  wait <ms>                          pauses the script\n"
    "  drop                               drops the link (a COM link comes back on a new terminal)\n"
    "  quit                               ends the program\n"
    "Modules are 1 to 255; numbers are decimal. Empty lines and lines starting with # are skipped.\n";

namespace {

// A whole decimal or (base 16) hexadecimal number up to limit; false for anything else.
bool number(const std::string& text, int base, uint32_t limit, uint32_t& value) {
    // Ten characters keep the loop from overflowing 64 bits, since ten hex digits stay far below
    // that.
    if (text.empty() || text.size() > 10) return false;
    uint64_t result = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return false;
        }
        if (digit >= base) return false;
        result = result * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    }
    // The limit is checked on the 64-bit value, so "256" with limit 255 fails rather than being
    // cut down in a uint32_t.
    if (result > limit) return false;
    value = static_cast<uint32_t>(result);
    return true;
}

// The rest of the line after its first words and the one blank that follows them.
std::string rest(const std::string& line, int words) {
    size_t at = 0;
    for (int i = 0; i < words; ++i) {
        at = line.find_first_not_of(' ', at);
        // A missing word gives "", which means silence for reply; for "reply s ab" the blank after
        // "s" is at 7, so the rest is "ab".
        at = at == std::string::npos ? std::string::npos : line.find(' ', at);
        if (at == std::string::npos) return std::string();
    }
    // Only the one blank after the words is dropped; further blanks belong to the payload, so "raw
    // x" gives " x".
    return line.substr(at + 1);
}

} // namespace

Hsi88Console::Hsi88Console(std::shared_ptr<Hsi88Device> served, std::function<void()> drop)
    : device(std::move(served)), dropLink(std::move(drop)), ended(false) {}

bool Hsi88Console::execute(const std::string& input, std::string& error) {
    std::string line = input;
    // Lines ended by CRLF keep a CR after getline; removing it keeps that CR out of the last word
    // and out of raw and version payloads.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    std::string word;
    // A blank line fails the first extraction, and a word starting with # such as "#x" marks a
    // comment; both count as success.
    if (!(words >> word) || word[0] == '#') return true;
    std::vector<std::string> args;
    for (std::string arg; words >> arg;)
        args.push_back(arg);
    uint32_t a = 0, b = 0, c = 0;
    if (word == "contact") {
        // number bounds only from above, so the == 0 tests add the lower bound for module and
        // contact; limit 1 lets only 0 or 1 through for the value.
        if (args.size() != 3 || !number(args[0], 10, 255, a) || a == 0 || !number(args[1], 10, 16, b) ||
            b == 0 || !number(args[2], 10, 1, c)) {
            error = "usage: contact <module 1-255> <contact 1-16> <0|1>";
            return false;
        }
        device->setContact(a, b, c == 1);
    } else if (word == "module") {
        if (args.size() != 2 || !number(args[0], 10, 255, a) || a == 0 || !number(args[1], 16, 0xFFFF, b)) {
            error = "usage: module <module 1-255> <hex 0-FFFF>";
            return false;
        }
        device->setContacts(a, static_cast<uint16_t>(b));
    } else if (word == "raw") {
        std::string bytes;
        // args.empty() only checks that some payload exists; the bytes come from rest, and a
        // broken escape such as a trailing backslash rejects the line.
        if (args.empty() || !unescape(rest(line, 1), bytes)) {
            error = "usage: raw <bytes>, escapes \\r \\n \\\\ \\xNN";
            return false;
        }
        device->sendRaw(bytes);
    } else if (word == "version") {
        // The text is taken unescaped and may be empty when nothing follows the word.
        device->setVersion(rest(line, 1));
    } else if (word == "reply") {
        std::string bytes;
        // Nothing after the key is allowed: rest then gives "" and the reply becomes silence.
        if (args.empty() || (args[0] != "t" && args[0] != "v" && args[0] != "s" && args[0] != "cr") ||
            !unescape(rest(line, 2), bytes)) {
            error = "usage: reply <t|v|s|cr> [<bytes>]";
            return false;
        }
        // cr becomes the empty key, which handleCommand derives from a lone CR.
        device->setReply(args[0] == "cr" ? "" : args[0], bytes);
    } else if (word == "standard" && args.empty()) {
        device->restoreReplies();
    } else if (word == "delay" || word == "wait") {
        if (args.size() != 1 || !number(args[0], 10, 3600000, a)) {
            error = "usage: " + word + " <milliseconds>";
            return false;
        }
        if (word == "delay") {
            device->setDelay(a);
        } else {
            // wait blocks this thread, so no further line is read until it passes; held-back
            // answers are still released by the device's clock thread.
            std::this_thread::sleep_for(std::chrono::milliseconds(a));
        }
    } else if (word == "drop" && args.empty()) {
        dropLink();
    } else if (word == "quit" && args.empty()) {
        // Only the flag is set; the caller checks isEnded before reading the next line.
        ended = true;
    } else {
        error = "unknown command: " + line;
        return false;
    }
    return true;
}

} // namespace hsi88
