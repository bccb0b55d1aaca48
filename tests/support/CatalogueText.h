#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace service_test {

// The printf conversions of a text in order ("%%" is a literal and no conversion).
inline std::vector<std::string> conversions(const std::string& text) {
    std::vector<std::string> result;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            continue;
        }
        size_t end = i + 1;
        while (end < text.size() && std::strchr("-+ #0123456789.lhjzt", text[end]) != nullptr) {
            ++end;
        }
        if (end < text.size() && text[end] != '%') {
            result.push_back(text.substr(i, end - i + 1));
        }
        i = end;
    }
    return result;
}

// Where a text holds a UTF-8 multi-byte sequence; npos when it holds none. The texts of the system
// are ISO-8859-1.
inline size_t findUtf8(const std::string& text) {
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        auto lead = static_cast<unsigned char>(text[i]);
        auto next = static_cast<unsigned char>(text[i + 1]);
        if (lead >= 0xC2 && lead <= 0xF4 && next >= 0x80 && next <= 0xBF) {
            return i;
        }
    }
    return std::string::npos;
}

} // namespace service_test
