#include "vandrelservice/codec/P50XaCodec.h"

#include <cctype>
#include <cstring>

#include "vorn/text/DataConverter.h"

using vorn::DataConverter;

namespace {

struct WordRule {
    P50XaCodec::Word word;
    const char* text;
    // Tested on the upper-case line; else on the line as received.
    bool upper;
    // The parameters the word reads, and the one that also takes two letters (the first for 0).
    unsigned int params;
    int lettered;
    char first;
    char second;
};

// In the order of the tests.
const WordRule rules[] = {
    {P50XaCodec::AT_AT, "@@", false, 0, -1, 0, 0}, {P50XaCodec::AT, "@", false, 0, -1, 0, 0},
    {P50XaCodec::B, "B", true, 1, -1, 0, 0},       {P50XaCodec::CT, "CT", true, 1, -1, 0, 0},
    {P50XaCodec::F, "F", true, 9, -1, 0, 0},       {P50XaCodec::GO, "GO", true, 0, -1, 0, 0},
    {P50XaCodec::GO, "!", false, 0, -1, 0, 0},     {P50XaCodec::HALT, "HALT", true, 0, -1, 0, 0},
    {P50XaCodec::HL, "HL", true, 0, -1, 0, 0},     {P50XaCodec::HT, "HT", true, 0, -1, 0, 0},
    {P50XaCodec::HF, "HF", true, 0, -1, 0, 0},     {P50XaCodec::H, "H", true, 0, -1, 0, 0},
    {P50XaCodec::H, "?", false, 0, -1, 0, 0},      {P50XaCodec::ID, "ID", true, 1, -1, 0, 0},
    {P50XaCodec::LC, "LC", true, 1, -1, 0, 0},     {P50XaCodec::L, "L", true, 8, 3, 'R', 'F'},
    {P50XaCodec::MT, "MT", true, 2, -1, 0, 0},     {P50XaCodec::NR, "NR", true, 1, -1, 0, 0},
    {P50XaCodec::PX, "PX", true, 1, -1, 0, 0},     {P50XaCodec::RT, "RT", true, 1, -1, 0, 0},
    {P50XaCodec::RW, "RW", true, 3, -1, 0, 0},     {P50XaCodec::SC, "SC", true, 2, -1, 0, 0},
    {P50XaCodec::SE, "SE", true, 1, -1, 0, 0},     {P50XaCodec::SO, "SO", true, 1, -1, 0, 0},
    {P50XaCodec::SR, "SR", true, 1, -1, 0, 0},     {P50XaCodec::SS, "SS", true, 1, -1, 0, 0},
    {P50XaCodec::STOP, "STOP", true, 0, -1, 0, 0}, {P50XaCodec::STOP, ".", false, 0, -1, 0, 0},
    {P50XaCodec::ST, "ST", true, 2, -1, 0, 0},     {P50XaCodec::SX, "SX", true, 2, -1, 0, 0},
    {P50XaCodec::TR, "TR", true, 2, -1, 0, 0},     {P50XaCodec::T, "T", true, 3, 1, 'R', 'G'},
    {P50XaCodec::V, "V", true, 0, -1, 0, 0},       {P50XaCodec::Y, "Y", true, 0, -1, 0, 0},
    {P50XaCodec::ZZA, "ZzA", false, 1, -1, 0, 0},
};

const WordRule& ruleOf(P50XaCodec::Word word) {
    for (const WordRule& rule : rules) {
        if (rule.word == word) {
            return rule;
        }
    }
    // The empty line: no word, no parameters.
    static const WordRule empty = {P50XaCodec::EMPTY, "", false, 0, -1, 0, 0};
    return empty;
}

} // namespace

bool P50XaCodec::decode(const std::string& line, Command& command) {
    // The line ends at its first zero byte.
    const std::string raw = line.substr(0, std::strlen(line.c_str()));
    if (raw.empty()) {
        command = Command();
        return true;
    }
    const std::string upper = DataConverter::toUpper(raw);
    for (const WordRule& rule : rules) {
        if (DataConverter::startsWith(rule.upper ? upper : raw, rule.text)) {
            command = read(rule.word, raw);
            return true;
        }
    }
    return false;
}

P50XaCodec::Command P50XaCodec::read(Word word, const std::string& line) {
    const WordRule& rule = ruleOf(word);
    const std::size_t skip = std::strlen(rule.text);
    const std::string text = line.size() > skip ? line.substr(skip) : std::string();
    Command command;
    command.word = word;
    for (unsigned int i = 0; i < rule.params; ++i) {
        const bool lettered = static_cast<int>(i) == rule.lettered;
        command.params.push_back(
            parseParam(text, static_cast<int>(i), lettered ? rule.first : 0, lettered ? rule.second : 0));
    }
    return command;
}

std::string P50XaCodec::encode(const Command& command) {
    std::string line = ruleOf(command.word).text;
    for (std::size_t i = 0; i < command.params.size(); ++i) {
        line += i == 0 ? " " : ",";
        const int32_t value = command.params[i];
        if (value == INVALID) {
            line += "-";
        } else if (value != MISSING) {
            line += DataConverter::toStr(value);
        }
    }
    return line;
}

std::string P50XaCodec::answer(std::string text, bool leadingCr) {
    for (char& c : text) {
        if (c == '\r' || c == ']') {
            c = ' ';
        }
    }
    return (leadingCr ? "\r" : "") + text + "\r]";
}

int32_t P50XaCodec::parseParam(const std::string& text, int index, char first, char second) {
    int32_t result = MISSING;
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
            const std::string parameter = DataConverter::trim(text.substr(start, position - start), " \t");
            if (!parameter.empty()) {
                const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(parameter[0])));
                if (parameter.size() == 1 && first != 0 && letter == first) {
                    result = 0;
                }
                if (parameter.size() == 1 && second != 0 && letter == second) {
                    result = 1;
                }
                if (result == MISSING) {
                    result = parseNumber(parameter);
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

int32_t P50XaCodec::parseNumber(const std::string& text) {
    if (text.empty()) {
        return INVALID;
    }
    if (text[0] == '$') {
        return parseNumber(text.substr(1), 16);
    }
    if (text[0] == '%') {
        return parseNumber(text.substr(1), 2);
    }
    return parseNumber(text, 10);
}

int32_t P50XaCodec::parseNumber(const std::string& text, int base) {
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
            return INVALID;
        }
        if (digit >= base) {
            return INVALID;
        }
        // Saturates, so that any number of digits stays within 64 bits.
        value = value * base + digit;
        if (value > highest) {
            value = highest;
        }
    }
    return static_cast<int32_t>(value);
}
