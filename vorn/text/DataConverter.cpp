/*
 * Converts between text and 32-bit numbers or booleans, and supplies small string helpers. Reading
 * a number runs through readInteger: it trims the text, picks hexadecimal or decimal, folds a
 * decimal fraction into the integer digits and hands those digits to convert, a
 * strtoul/strtol-like scanner with 32-bit limits. Every to*Long/to*Int overload funnels into it,
 * and the overloads with a default catch its DataConverterException. Writing a number runs through
 * fixedPoint, which puts the decimal point into the plain digit text.
 */
#include "vorn/text/DataConverter.h"

#include <utility>

namespace vorn {

namespace {

// The type names reported in DataConverterException; the Int overloads report them too, since they
// call the Long ones.
const char* const UNSIGNED_TYPE = "unsigned long";
const char* const SIGNED_TYPE = "long";

// The white space the C library's number conversions skip.
bool isConversionSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Letters give 10 to 35 in either case, so one function serves every base up to 36; 99 for any
// other character is above every base and ends the number.
int digitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'Z') {
        return c - 'A' + 10;
    }
    return 99;
}

// When overflow is set, value stays 0 and must not be used.
struct Converted {
    int64_t value = 0;
    bool overflow = false;
};

// The rules of strtoul/strtol, but with 32-bit ranges: the C library's long is 64-bit here. A "-"
// before an unsigned number wraps modulo 2^32, as strtoul does.
Converted convert(const std::string& text, int base, bool isSigned) {
    size_t i = 0;
    while (i < text.size() && isConversionSpace(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // The 0x prefix is skipped only when a hex digit follows it, so "0x" alone reads as 0 and the
    // scan stops at the x.
    if (base == 16 && i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        digitValue(text[i + 2]) < 16) {
        i += 2;
    }
    // A negative signed number may reach a magnitude of 2147483648, so "-2147483648" is accepted
    // while "2147483648" overflows.
    const uint64_t limit = isSigned ? (negative ? 2147483648u : 2147483647u) : 4294967295u;
    Converted result;
    uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        int digit = digitValue(text[i]);
        if (digit >= base) {
            break;
        }
        // After an overflow the remaining digits are still consumed but no longer accumulated;
        // before each step magnitude is at most 4294967295, so magnitude * 36 + 35 fits in 64
        // bits.
        if (!result.overflow) {
            magnitude = magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
            result.overflow = magnitude > limit;
        }
    }
    if (result.overflow) {
        return result;
    }
    if (isSigned) {
        result.value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    } else {
        uint32_t value = static_cast<uint32_t>(magnitude);
        // Example: "-1" read unsigned gives magnitude 1 and value 4294967295.
        result.value = negative ? static_cast<uint32_t>(0u - value) : value;
    }
    return result;
}

bool onlyZeros(const std::string& text) {
    return text.find_first_not_of('0') == std::string::npos;
}

int64_t readInteger(const std::string& text, int decimals, bool isSigned) {
    std::string t = DataConverter::trim(text, " \t");
    std::string number;
    int base = 10;
    // Only a lower-case "h" selects hexadecimal, and a hexadecimal text is never scaled by
    // decimals.
    if (!t.empty() && t[0] == 'h') {
        number = t.substr(1);
        base = 16;
    } else {
        number = t;
        std::string::size_type dot = t.find('.');
        if (dot != std::string::npos) {
            // The fraction is cut or zero-padded to decimals digits and appended, so "12.345" with
            // decimals 2 becomes "1234" and "1.5" with decimals 3 becomes "1500". A negative
            // decimals keeps every fraction digit.
            std::string fraction = t.substr(dot + 1);
            if (decimals >= 0) {
                fraction.resize(static_cast<std::string::size_type>(decimals), '0');
            }
            number = t.substr(0, dot) + fraction;
        }
    }
    // convert stops at the first character that is not a digit of the base, so "12kg" reads as 12.
    Converted converted = convert(number, base, isSigned);
    // A zero from a text that is not all zeros means nothing was read ("abc", "-0").
    if (converted.overflow || (converted.value == 0 && !onlyZeros(number))) {
        // The exception carries the text as the caller passed it, not the trimmed form.
        throw DataConverterException(isSigned ? SIGNED_TYPE : UNSIGNED_TYPE, text);
    }
    return converted.value;
}

// Example: 12345 with decimals 2 gives "123.45"; 5 with decimals 3 has too few digits and is
// padded to "0.005".
std::string fixedPoint(uint32_t magnitude, int decimals) {
    std::string digits = std::to_string(magnitude);
    // Zero or negative decimals write the plain digits with no point.
    if (decimals < 1) {
        return digits;
    }
    std::string::size_type n = static_cast<std::string::size_type>(decimals);
    if (digits.size() <= n) {
        return "0." + std::string(n - digits.size(), '0') + digits;
    }
    return digits.substr(0, digits.size() - n) + "." + digits.substr(digits.size() - n);
}

} // namespace

bool DataConverter::isWhiteSpace(char c) {
    return c == '\t' || c == '\n' || c == '\r';
}

bool DataConverter::isAlphabetic(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool DataConverter::isNumeric(char c) {
    return c >= '0' && c <= '9';
}

bool DataConverter::isAlphaNumeric(char c) {
    return isAlphabetic(c) || isNumeric(c);
}

std::string DataConverter::toLower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

std::string DataConverter::toUpper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

bool DataConverter::startsWith(const std::string& text, std::string prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

std::string DataConverter::trimRight(std::string text, const std::string& set) {
    // For a text made only of set characters the result is npos, and erasing from 0 leaves it
    // empty.
    std::string::size_type last = text.find_last_not_of(set);
    text.erase(last == std::string::npos ? 0 : last + 1);
    return text;
}

std::string DataConverter::trimLeft(std::string text, const std::string& set) {
    // An all-set text gives npos, and erase(0, npos) empties it.
    text.erase(0, text.find_first_not_of(set));
    return text;
}

std::string DataConverter::trim(std::string text, const std::string& set) {
    return trimLeft(trimRight(std::move(text), set), set);
}

std::string DataConverter::replicate(char c, uint32_t count) {
    return std::string(count, c);
}

std::string DataConverter::padLeft(std::string text, char c, uint32_t width) {
    if (text.size() < width) {
        text.insert(0, width - text.size(), c);
    }
    return text;
}

std::string DataConverter::padRight(std::string text, char c, uint32_t width) {
    if (text.size() < width) {
        text.append(width - text.size(), c);
    }
    return text;
}

std::string DataConverter::convertForDOS(std::string text) {
    for (char& c : text) {
        switch (static_cast<unsigned char>(c)) {
        case 0xC4:
            c = '\x8E';
            break; // A umlaut
        case 0xD6:
            c = '\x99';
            break; // O umlaut
        case 0xDC:
            c = '\x9A';
            break; // U umlaut
        case 0xDF:
            c = '\xE1';
            break; // sharp s
        case 0xE4:
            c = '\x84';
            break; // a umlaut
        case 0xF6:
            c = '\x94';
            break; // o umlaut
        case 0xFC:
            c = '\x81';
            break; // u umlaut
        default:
            break;
        }
    }
    return text;
}

std::string DataConverter::toStr(std::string text) {
    return text;
}

std::string DataConverter::toStr(bool value, BoolFormat format) {
    switch (format) {
    case ONE_ZERO:
        return value ? "1" : "0";
    case YES_NO:
        return value ? "yes" : "no";
    case TRUE_FALSE:
        return value ? "true" : "false";
    }
    return "";
}

bool DataConverter::toBool(std::string text) {
    // Case and surrounding blanks are ignored, but the exception below reports the untrimmed
    // original text.
    std::string t = toLower(trim(text, " \t"));
    if (t == "1" || t == "yes" || t == "true") {
        return true;
    }
    if (t == "0" || t == "no" || t == "false") {
        return false;
    }
    throw DataConverterException("bool", std::move(text));
}

bool DataConverter::toBool(std::string text, bool defaultValue) {
    try {
        // Only a DataConverterException becomes the default; any other exception passes through.
        return toBool(std::move(text));
    } catch (const DataConverterException&) {
        return defaultValue;
    }
}

uint32_t DataConverter::toUnsignedLong(std::string text, int decimals) {
    // For unsigned reading, readInteger already keeps the value between 0 and 4294967295, so the
    // cast loses nothing.
    return static_cast<uint32_t>(readInteger(text, decimals, false));
}

int32_t DataConverter::toLong(std::string text, int decimals) {
    // Signed reading is already limited to the int32_t range, so this cast is exact.
    return static_cast<int32_t>(readInteger(text, decimals, true));
}

uint32_t DataConverter::toUnsignedInt(std::string text, int decimals) {
    // The Int forms only forward to the Long forms, so they share their rules and exception type
    // names.
    return toUnsignedLong(std::move(text), decimals);
}

int32_t DataConverter::toInt(std::string text, int decimals) {
    return toLong(std::move(text), decimals);
}

uint32_t DataConverter::toUnsignedLong(std::string text) {
    return toUnsignedLong(std::move(text), 0);
}

uint32_t DataConverter::toUnsignedInt(std::string text) {
    return toUnsignedLong(std::move(text), 0);
}

int32_t DataConverter::toLong(std::string text) {
    return toLong(std::move(text), 0);
}

int32_t DataConverter::toInt(std::string text) {
    return toLong(std::move(text), 0);
}

uint32_t DataConverter::toUnsignedLong(std::string text, int decimals, uint32_t defaultValue) {
    try {
        // With the default, a text that fails to read, such as "abc", returns defaultValue instead
        // of throwing.
        return toUnsignedLong(std::move(text), decimals);
    } catch (const DataConverterException&) {
        return defaultValue;
    }
}

uint32_t DataConverter::toUnsignedInt(std::string text, int decimals, uint32_t defaultValue) {
    return toUnsignedLong(std::move(text), decimals, defaultValue);
}

int32_t DataConverter::toLong(std::string text, int decimals, int32_t defaultValue) {
    try {
        return toLong(std::move(text), decimals);
    } catch (const DataConverterException&) {
        return defaultValue;
    }
}

int32_t DataConverter::toInt(std::string text, int decimals, int32_t defaultValue) {
    return toLong(std::move(text), decimals, defaultValue);
}

std::string DataConverter::toStr(uint32_t value, int decimals) {
    return fixedPoint(value, decimals);
}

std::string DataConverter::toStr(int32_t value, int decimals) {
    if (value < 0) {
        // As unsigned, so that -2147483648 has a magnitude.
        return "-" + fixedPoint(0u - static_cast<uint32_t>(value), decimals);
    }
    return fixedPoint(static_cast<uint32_t>(value), decimals);
}

std::string DataConverter::toStr(uint32_t value) {
    return fixedPoint(value, 0);
}

std::string DataConverter::toStr(int32_t value) {
    return toStr(value, 0);
}

// Without hex the output matches toStr(value), decimal with no point.
std::string DataConverter::toStr(uint32_t value, bool hex) {
    if (!hex) {
        return fixedPoint(value, 0);
    }
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    // The do-while writes at least one digit, so 0 gives "h0"; 255 gives "hFF", which
    // toUnsignedLong reads back as 255.
    do {
        // Takes the lowest nibble each round and prepends it, so the digits come out most
        // significant first.
        text.insert(text.begin(), digits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    return "h" + text;
}

} // namespace vorn
