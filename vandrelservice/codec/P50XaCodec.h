#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The text P50X commands (P50Xa): a line of characters ended by a carriage return, a command word and
// its parameters, answered by a text, a carriage return and the prompt "]". The framer collects the
// line; decode finds the word and reads the parameters the word takes, by one grammar for all words;
// encode writes a line that decodes to the same command. No port, no thread, no client library.
class P50XaCodec {
public:
    // The words in the order they are tested: a word comes before the shorter words it begins with.
    enum Word : uint8_t {
        // The empty line: answered by the prompt alone.
        EMPTY,
        AT_AT,
        AT,
        B,
        CT,
        F,
        GO,
        HALT,
        HL,
        HT,
        HF,
        H,
        ID,
        LC,
        L,
        MT,
        NR,
        PX,
        RT,
        RW,
        SC,
        SE,
        SO,
        SR,
        SS,
        STOP,
        ST,
        SX,
        TR,
        T,
        V,
        Y,
        ZZA
    };

    // A parameter's value: MISSING when it is absent or empty, INVALID when it is no number (nor one
    // of its letters), else the number. No number is negative.
    static constexpr int32_t MISSING = -2;
    static constexpr int32_t INVALID = -1;

    struct Command {
        Word word = EMPTY;
        // Every parameter the word takes, in order.
        std::vector<int32_t> params;

        bool operator==(const Command& other) const { return word == other.word && params == other.params; }
        // The parameter at index; MISSING beyond the last.
        int32_t param(std::size_t index) const { return index < params.size() ? params[index] : MISSING; }
    };

    // The command of a complete line (its carriage return left off; it ends at its first zero byte).
    // False when no word matches: such a line is consumed without an answer. Letter words are tested on
    // the upper-case line, so that any case matches; "ZzA" and the signs only as written. Text after a
    // word is not looked at ("GOX" is GO), and no separator is needed before the first parameter.
    static bool decode(const std::string& line, Command& command);
    // The parameters of a word's line: the line without the word's characters.
    static Command read(Word word, const std::string& line);
    // A line that decodes to the command.
    static std::string encode(const Command& command);
    // One text answer as written: a carriage return or prompt character in the text turns into a blank,
    // so that a control program reading up to them is not stopped early; then a carriage return in
    // front when leadingCr, and the carriage return and prompt after.
    static std::string answer(std::string text, bool leadingCr);

    // The parameter at index (from 0) of text: MISSING, INVALID or the value; the single letters first
    // and second (upper case, 0 for none) read as 0 and 1. Parameters are separated by blanks, one
    // comma, or a comma with blanks around it; two commas in a row enclose a missing one.
    static int32_t parseParam(const std::string& text, int index, char first = 0, char second = 0);
    // Decimal, hexadecimal after "$", binary after "%": INVALID when empty or a character breaks the
    // rule. Values above 2147483647 read as 2147483647; a lone prefix as 0.
    static int32_t parseNumber(const std::string& text);
    // The digits of one base (2, 10 or 16) without a prefix: INVALID for a foreign character, 0 when
    // empty.
    static int32_t parseNumber(const std::string& text, int base);
};
