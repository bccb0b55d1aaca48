#include "vorn/core/Nls.h"

#include <cstdio>
#include <utility>

namespace vorn {

Nls::Nls(LanguageCode code) : language(std::move(code)) {}

Nls::~Nls() = default;

LanguageCode Nls::getLanguageCode() const {
    return language;
}

std::string Nls::msgVl(Pointer<Nls> catalogue, unsigned int id, va_list arguments) {
    std::string format = catalogue.isNull() ? std::string("no nls set!") : catalogue->getMsg(id);
    char buffer[entrySize];
    int written = std::vsnprintf(buffer, sizeof buffer, format.c_str(), arguments);
    if (written < 0) {
        return std::string();
    }
    return std::string(buffer);
}

} // namespace vorn
