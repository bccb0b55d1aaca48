#pragma once

#include "vorn/text/DataConverterException.h"

#include <cstdint>
#include <map>
#include <string>

#include "vorn/core/Pointer.h"

namespace vorn {

// Text <-> number and boolean conversions in the forms every file and protocol line uses, plus the
// small text helpers shared by the XML classes and the logger. Numbers are 32-bit in every form.
// Text is single bytes (ISO-8859-1); only ASCII letters and digits count as such.
class DataConverter {
public:
    enum BoolFormat : int { ONE_ZERO = 0, YES_NO = 1, TRUE_FALSE = 2 };

    // Tab, line feed and carriage return; not the blank.
    static bool isWhiteSpace(char c);
    static bool isAlphabetic(char c);
    static bool isNumeric(char c);
    static bool isAlphaNumeric(char c);

    static std::string toLower(std::string text);
    static std::string toUpper(std::string text);
    static bool startsWith(const std::string& text, std::string prefix);

    static std::string trimRight(std::string text, const std::string& set = " \t");
    static std::string trimLeft(std::string text, const std::string& set = " \t");
    static std::string trim(std::string text, const std::string& set = " \t");

    static std::string replicate(char c, uint32_t count);
    // Never cuts a text that is already wide enough.
    static std::string padLeft(std::string text, char c, uint32_t width);
    static std::string padRight(std::string text, char c, uint32_t width);

    // The German letters in the codes of the DOS console code pages.
    static std::string convertForDOS(std::string text);
    static std::string toStr(std::string text);

    // A format outside the three gives the empty text.
    static std::string toStr(bool value, BoolFormat format);
    // "1", "yes", "true" / "0", "no", "false" in any case, after blanks and tabs are trimmed.
    static bool toBool(std::string text);
    static bool toBool(std::string text, bool defaultValue);

    // Reading: decimal, or hexadecimal after a lower-case "h"; a decimal text with a "." is scaled to
    // `decimals` fraction digits (cut, not rounded). Throws DataConverterException.
    static uint32_t toUnsignedLong(std::string text, int decimals);
    static int32_t toLong(std::string text, int decimals);
    static uint32_t toUnsignedInt(std::string text, int decimals);
    static int32_t toInt(std::string text, int decimals);
    static uint32_t toUnsignedLong(std::string text);
    static uint32_t toUnsignedInt(std::string text);
    static int32_t toLong(std::string text);
    static int32_t toInt(std::string text);
    // The default replaces only a DataConverterException.
    static uint32_t toUnsignedLong(std::string text, int decimals, uint32_t defaultValue);
    static uint32_t toUnsignedInt(std::string text, int decimals, uint32_t defaultValue);
    static int32_t toLong(std::string text, int decimals, int32_t defaultValue);
    static int32_t toInt(std::string text, int decimals, int32_t defaultValue);

    // Writing: with decimals >= 1 a fixed-point text with exactly that many fraction digits.
    static std::string toStr(uint32_t value, int decimals);
    static std::string toStr(int32_t value, int decimals);
    static std::string toStr(uint32_t value);
    static std::string toStr(int32_t value);
    // "h" and upper-case hexadecimal digits when hex is set.
    static std::string toStr(uint32_t value, bool hex);

    // The map's values in the order of their keys, copied into a new counted array; an empty map
    // gives an array of size 0, not a null pointer. Later changes of the map leave the array as it is.
    template <class K, class V> static Pointer<V> mapValuesToArray(std::map<K, V>& map) {
        const int32_t count = static_cast<int32_t>(map.size());
        V* elements = new V[map.size()];
        Pointer<V> array = DynamicPointer<V>(elements, count);
        for (const auto& entry : map) {
            *elements++ = entry.second;
        }
        return array;
    }
};

} // namespace vorn
