#include "vorn/core/LanguageCode.h"

#include <utility>

namespace vorn {

LanguageCode::LanguageCode() : index(0) {}

LanguageCode::LanguageCode(std::string code) : index(toCode(std::move(code))) {}

LanguageCode& LanguageCode::operator=(std::string code) {
    index = toCode(std::move(code));
    return *this;
}

int LanguageCode::toCode(std::string code) {
    const char* blanks = " \t";
    size_t first = code.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return 0;
    }
    code = code.substr(first, code.find_last_not_of(blanks) - first + 1);
    for (char& c : code) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    if (code == "DE") {
        return 1;
    }
    if (code == "NL") {
        return 2;
    }
    return 0;
}

std::string LanguageCode::toString() const {
    switch (index) {
    case 0:
        return "EN";
    case 1:
        return "DE";
    case 2:
        return "NL";
    default:
        return std::string();
    }
}

int32_t LanguageCode::getIndex() const {
    return index;
}

} // namespace vorn
