#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// The HSI-88's text protocol, apart from any port or thread: the commands the service sends and the
// replies it reads. Every line ends with a carriage return; numbers are pairs of hexadecimal digits.
class Hsi88Codec {
public:
    // Clears what the device still has to say; its answer is not looked at.
    static const char* const CLEAR_COMMAND;
    // Switches the device to reporting on changes; its reply is three characters long.
    static const char* const T1_COMMAND;
    static const unsigned int T1_REPLY_LENGTH = 3;
    static const char* const VERSION_COMMAND;
    // The module command takes each count in two hexadecimal digits.
    static const uint32_t MAX_MODULES = 255;

    // One module's record of a report: contact c (1 to 16) is bit c - 1 of contacts.
    struct ModuleWord {
        unsigned int module;
        uint16_t contacts;
        bool operator==(const ModuleWord& other) const {
            return module == other.module && contacts == other.contacts;
        }
        friend void PrintTo(const ModuleWord& word, std::ostream* out) {
            *out << "module " << word.module << " contacts " << word.contacts;
        }
    };

    // Where a contact is seen by the clients: the bus's name and the address on that bus.
    struct ContactAddress {
        const char* bus;
        unsigned int address;
    };

    // Exactly two hexadecimal digits, either case: no blanks, signs or other characters.
    static bool decodeHexPair(const char* text, unsigned int& value);
    // Two lower-case hexadecimal digits.
    static std::string encodeHexPair(unsigned char value);

    // "s", each count's low byte as two digits, a carriage return: "s020001\r".
    static std::string encodeModuleCommand(uint32_t left, uint32_t middle, uint32_t right);
    // The reply to the module command, length with its carriage return: four characters whose
    // second and third give the total of modules. False for any other reply.
    static bool decodeModuleReply(const char* line, size_t length, unsigned int& total);
    // The reply to the version command without its carriage return, cut at a zero byte.
    static std::string decodeVersionReply(const char* line, size_t length);

    // A report line, length with its carriage return: "i", the number of records, then per record
    // the module (1 to totalModules), the high and the low byte of its contacts. Characters after the
    // last record are not looked at. False, and words left empty, for anything else: a bad line
    // changes nothing.
    static bool decodeReport(const char* line, size_t length, unsigned int totalModules,
                             std::vector<ModuleWord>& words);

    // Global modules run over the buses left, middle, right; bit 0 is contact 1.
    static ContactAddress contactAddress(unsigned int module, unsigned int bit, uint32_t left,
                                         uint32_t middle);
};
