// The number and boolean conversions on any text: the reading algorithm against a reference built
// on the C library's strtoull/strtoll (which the readers follow, but with 32-bit ranges), the int
// and default forms against the long forms, and every written form read back to its value.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "vorn/core/VornNls.h"
#include "vorn/text/DataConverter.h"
#include "vorn/text/DataConverterException.h"

using vorn::DataConverter;
using vorn::DataConverterException;

namespace {

struct Reading {
    bool ok = false;
    int64_t value = 0;
};

// The written reading algorithm, step by step, with the C library doing the conversion.
Reading reference(const std::string& text, int decimals, bool isSigned) {
    // Only spaces and tabs are trimmed, at both ends. A text of blanks alone becomes empty: the
    // first erase clears it, and find_last_not_of then gives npos, so npos + 1 is 0.
    std::string t = text;
    t.erase(0, t.find_first_not_of(" \t"));
    t.erase(t.find_last_not_of(" \t") + 1);
    std::string number = t;
    int base = 10;
    // A leading 'h' switches to base 16, and the rest is read as it stands, with no decimals
    // applied.
    if (!t.empty() && t[0] == 'h') {
        number = t.substr(1);
        base = 16;
    } else if (t.find('.') != std::string::npos) {
        std::string::size_type dot = t.find('.');
        std::string fraction = t.substr(dot + 1);
        if (decimals >= 0) {
            while (fraction.size() < static_cast<std::string::size_type>(decimals)) {
                fraction += '0';
            }
            fraction = fraction.substr(0, static_cast<std::string::size_type>(decimals));
        }
        number = t.substr(0, dot) + fraction;
    }
    Reading result;
    // strtoll and strtoull set errno only on a range error, so it is cleared first. Otherwise a
    // stale ERANGE would count as overflow.
    errno = 0;
    bool overflow;
    if (isSigned) {
        long long value = std::strtoll(number.c_str(), nullptr, base);
        // The 64-bit result must also lie within the 32-bit signed range.
        overflow = errno == ERANGE || value < INT32_MIN || value > INT32_MAX;
        result.value = value;
    } else {
        // For "-1", strtoull gives 2^64 - 1. The magnitude is then 1, and the stored value is
        // uint32 0 - 1 = 4294967295, which is positive in the int64.
        unsigned long long value = std::strtoull(number.c_str(), nullptr, base);
        // strtoull negates modulo 2^64; the 32-bit reading takes the magnitude and negates modulo 2^32.
        std::string::size_type first = number.find_first_not_of(" \t\n\v\f\r");
        bool negative = first != std::string::npos && number[first] == '-';
        unsigned long long magnitude = negative ? 0ull - value : value;
        overflow = errno == ERANGE || magnitude > UINT32_MAX;
        result.value = negative ? static_cast<uint32_t>(0u - static_cast<uint32_t>(magnitude))
                                : static_cast<int64_t>(magnitude);
    }
    // A zero result counts only when the number holds nothing but '0' characters, so "abc" is
    // refused. An empty number reads as 0. Text after the digits is ignored when the result is not
    // zero, so "12abc" reads as 12.
    result.ok = !overflow && !(result.value == 0 && number.find_first_not_of('0') != std::string::npos);
    return result;
}

// A DataConverterException counts as a refusal. Its type word and its value must equal the
// untrimmed text passed in; any other exception type escapes the fuzzer.
template <class Read> Reading attempt(Read read, const std::string& text, const char* typeWord) {
    Reading result;
    try {
        result.value = read();
        result.ok = true;
    } catch (const DataConverterException& e) {
        fuzz::check(e.getType() == typeWord && e.getValue() == text, "exception fields", e.what());
    }
    return result;
}

// Two refusals match whatever their values, because a refused reading leaves value unspecified.
bool same(const Reading& a, const Reading& b) {
    return a.ok == b.ok && (!a.ok || a.value == b.value);
}

std::string describe(const std::string& text, int decimals) {
    return "text '" + text + "' decimals " + std::to_string(decimals);
}

void checkReading(const std::string& text, int decimals) {
    const uint32_t unsignedDefault = 0xDEADBEEF;
    const int32_t signedDefault = -7;
    Reading u = attempt([&] { return DataConverter::toUnsignedLong(text, decimals); }, text, "unsigned long");
    Reading s = attempt([&] { return DataConverter::toLong(text, decimals); }, text, "long");
    fuzz::check(same(u, reference(text, decimals, false)), "unsigned reading", describe(text, decimals));
    fuzz::check(same(s, reference(text, decimals, true)), "signed reading", describe(text, decimals));

    // The int forms report with the same type words as the long forms.
    Reading ui = attempt([&] { return DataConverter::toUnsignedInt(text, decimals); }, text, "unsigned long");
    Reading si = attempt([&] { return DataConverter::toInt(text, decimals); }, text, "long");
    fuzz::check(same(u, ui) && same(s, si), "int forms differ from long forms", describe(text, decimals));
    // Each default form must give the default exactly where the throwing form refuses, and the
    // read value otherwise.
    fuzz::check(DataConverter::toUnsignedLong(text, decimals, unsignedDefault) ==
                        (u.ok ? static_cast<uint32_t>(u.value) : unsignedDefault) &&
                    DataConverter::toUnsignedInt(text, decimals, unsignedDefault) ==
                        (u.ok ? static_cast<uint32_t>(u.value) : unsignedDefault) &&
                    DataConverter::toLong(text, decimals, signedDefault) ==
                        (s.ok ? static_cast<int32_t>(s.value) : signedDefault) &&
                    DataConverter::toInt(text, decimals, signedDefault) ==
                        (s.ok ? static_cast<int32_t>(s.value) : signedDefault),
                "default forms", describe(text, decimals));
    // The forms without a decimals argument are compared only when decimals is 0.
    if (decimals == 0) {
        fuzz::check(
            same(u, attempt([&] { return DataConverter::toUnsignedLong(text); }, text, "unsigned long")) &&
                same(s, attempt([&] { return DataConverter::toLong(text); }, text, "long")),
            "forms without decimals", describe(text, decimals));
    }
}

// Every written value must read back exactly. When decimals is at least 1, it must show exactly
// that many digits after a dot.
void checkWriting(uint32_t value, int decimals) {
    std::string unsignedText = DataConverter::toStr(value, decimals);
    std::string signedText = DataConverter::toStr(static_cast<int32_t>(value), decimals);
    for (const std::string& written : {unsignedText, signedText}) {
        if (decimals >= 1) {
            std::string::size_type dot = written.find('.');
            fuzz::check(dot != std::string::npos && written.size() - dot - 1 == static_cast<size_t>(decimals),
                        "fraction digits", written + " decimals " + std::to_string(decimals));
        }
    }
    fuzz::check(DataConverter::toUnsignedLong(unsignedText, decimals) == value, "unsigned text reads back",
                unsignedText);
    fuzz::check(DataConverter::toLong(signedText, decimals) == static_cast<int32_t>(value),
                "signed text reads back", signedText);
    // Hexadecimal text must read back both with and without decimals, so decimals must not change
    // a hexadecimal reading.
    std::string hex = DataConverter::toStr(value, true);
    fuzz::check(DataConverter::toUnsignedLong(hex) == value &&
                    DataConverter::toUnsignedLong(hex, decimals) == value,
                "hexadecimal text reads back", hex);
    fuzz::check(DataConverter::toStr(value, false) == DataConverter::toStr(value, 0), "decimal text", hex);
}

void checkBoolean(const std::string& text) {
    bool value = false;
    bool ok = true;
    try {
        value = DataConverter::toBool(text);
    } catch (const DataConverterException& e) {
        ok = false;
        fuzz::check(e.getType() == "bool" && e.getValue() == text, "boolean exception fields", e.what());
    }
    // Both default values are tried, so a refusal cannot hide behind a default that happens to
    // equal the read value.
    fuzz::check(DataConverter::toBool(text, true) == (ok ? value : true) &&
                    DataConverter::toBool(text, false) == (ok ? value : false),
                "boolean default forms", text);
}

void checkTextHelpers(const std::string& text) {
    std::string trimmed = DataConverter::trim(text);
    // The trimmed text must occur inside the original and have no space or tab at either end; an
    // empty result is allowed.
    fuzz::check(text.find(trimmed) != std::string::npos &&
                    (trimmed.empty() || (trimmed.front() != ' ' && trimmed.front() != '\t' &&
                                         trimmed.back() != ' ' && trimmed.back() != '\t')),
                "trim", text);
    std::string upper = DataConverter::toUpper(text);
    std::string lower = DataConverter::toLower(text);
    // Case changes keep the length, and lowering the upper-cased text gives the same result as
    // lowering the text itself.
    fuzz::check(upper.size() == text.size() && lower.size() == text.size() &&
                    DataConverter::toLower(upper) == DataConverter::toLower(text),
                "case changes", text);
    fuzz::check(DataConverter::convertForDOS(text).size() == text.size(), "DOS conversion keeps the length",
                text);
    // The width runs from 0 to 63. padLeft must keep the text at its end and padRight at its
    // start, and the length is the larger of the text size and the width.
    uint32_t width = static_cast<uint32_t>(text.size() % 64);
    std::string padded = DataConverter::padLeft(text, '0', width);
    fuzz::check(padded.size() == std::max<size_t>(text.size(), width) &&
                    padded.compare(padded.size() - text.size(), text.size(), text) == 0 &&
                    DataConverter::padRight(text, '0', width).compare(0, text.size(), text) == 0,
                "padding", text);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The English catalogue is set once for the whole run, before the first input.
    vorn::VornNls::pNls = vorn::DynamicPointer<vorn::Nls>(new vorn::VornNls(vorn::LanguageCode("EN")));
    return 0;
}

// The first byte chooses the decimals (-1 to 9, as callers pass them); the rest is the text, and its
// first four bytes are also a value to write.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    // A first byte of 0 to 255 maps to -1 through 9. For example, 12 % 11 = 1, giving 0 decimals.
    int decimals = data[0] % 11 - 1;
    std::string text = fuzz::text(data + 1, size - 1);
    checkReading(text, decimals);
    checkBoolean(text);
    checkTextHelpers(text);
    uint32_t value = 0;
    // Fewer than four text bytes leave the high bytes of the value zero. The bytes are taken in
    // host byte order.
    std::memcpy(&value, text.data(), std::min<size_t>(text.size(), sizeof value));
    checkWriting(value, decimals);
    return 0;
}
