/*
 * Small ASCII helpers for comparing without regard to case and for trimming.
 */
#include "vandrelinstaller/core/Strings.h"

namespace vandrel_installer {

std::string toLower(const std::string& text) {
    std::string lower = text;
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

std::string trimLeft(const std::string& text, const std::string& set) {
    std::string::size_type first = text.find_first_not_of(set);
    return first == std::string::npos ? std::string() : text.substr(first);
}

std::string trimRight(const std::string& text, const std::string& set) {
    std::string::size_type last = text.find_last_not_of(set);
    return last == std::string::npos ? std::string() : text.substr(0, last + 1);
}

std::string trim(const std::string& text, const std::string& set) {
    // Trims the right side first, then the left; text made only of set characters gives an empty
    // string, e.g. trim(" ab ", " ") is "ab" and trim("   ", " ") is empty.
    return trimLeft(trimRight(text, set), set);
}

} // namespace vandrel_installer
