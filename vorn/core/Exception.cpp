#include "vorn/core/Exception.h"

#include "vorn/core/VornNls.h"
#include "vorn/platform/SystemError.h"

#include <utility>

namespace vorn {

namespace {

constexpr uint32_t languageEnglishUs = 0x0409;
constexpr uint32_t languageGerman = 0x0407;
constexpr uint32_t languageDutch = 0x0413;

} // namespace

Exception::Exception() = default;

Exception::Exception(std::string text) : message(std::move(text)) {}

Exception::~Exception() = default;

const char* Exception::what() const noexcept {
    try {
        whatText = getMessage();
        return whatText.c_str();
    } catch (...) {
        // Only an allocation can fail here; the bare message is better than nothing.
        return message.c_str();
    }
}

std::string Exception::getMessage() const {
    return message;
}

IndexOutOfBoundsException::IndexOutOfBoundsException(int32_t index, int32_t bound, bool above)
    : Exception(VornNls::msg(0)), value(index), limit(bound), tooHigh(above) {}

IndexOutOfBoundsException::~IndexOutOfBoundsException() = default;

std::string IndexOutOfBoundsException::getMessage() const {
    return Exception::getMessage() + " (" + std::to_string(value) + (tooHigh ? " > " : " < ") +
           std::to_string(limit) + ")";
}

ClassCastException::ClassCastException() : Exception(VornNls::msg(3)) {}

ClassCastException::~ClassCastException() = default;

NullPointerException::NullPointerException() : Exception(VornNls::msg(4)) {}

NullPointerException::~NullPointerException() = default;

// The code-less forms delegate so that the last error is read as the argument, before the catalogue
// lookup of the target constructor can disturb it.
NativeException::NativeException() : NativeException(static_cast<uint32_t>(platform::lastError())) {}

NativeException::NativeException(uint32_t code) : Exception(VornNls::msg(1)), errorCode(code) {}

NativeException::NativeException(std::string text)
    : NativeException(std::move(text), static_cast<uint32_t>(platform::lastError())) {}

NativeException::NativeException(std::string text, uint32_t code)
    : Exception(std::move(text)), errorCode(code) {}

NativeException::~NativeException() = default;

uint32_t NativeException::getLanguageId() const {
    Pointer<Nls> nls = VornNls::pNls.get();
    if (nls.isNull()) {
        return languageEnglishUs;
    }
    switch (nls->getLanguageCode().getIndex()) {
    case 1:
        return languageGerman;
    case 2:
        return languageDutch;
    default:
        return languageEnglishUs;
    }
}

std::string NativeException::getMessage() const {
    std::string result = Exception::getMessage();
    std::string text = platform::systemErrorText(errorCode, getLanguageId());
    if (text.empty()) {
        text = platform::systemErrorText(errorCode, languageEnglishUs);
    }
    if (!text.empty()) {
        result += ' ';
        result += text;
    }
    return result + " (Errorcode:" + std::to_string(errorCode) + ")";
}

NetException::NetException() : NetException(platform::lastError()) {}

NetException::NetException(bool atStartup)
    : NetException(atStartup ? 0 : platform::lastError(), atStartup, false) {}

NetException::NetException(int32_t code) : NetException(code, false, false) {}

NetException::NetException(int32_t code, bool atStartup, bool inResolver)
    : Exception(VornNls::msg(2)), errorCode(code), startup(atStartup), resolver(inResolver) {}

NetException::~NetException() = default;

NetException NetException::resolverError(int32_t eaiCode) {
    return NetException(eaiCode, false, true);
}

std::string NetException::getMessage() const {
    std::string result = Exception::getMessage();
    if (startup) {
        return result + " (Startup-error)";
    }
    std::string text =
        resolver ? platform::resolverErrorText(errorCode)
                 : platform::systemErrorText(static_cast<uint32_t>(errorCode), platform::userDefaultLanguage);
    if (!text.empty()) {
        result += ' ';
        result += text;
    }
    return result + " (Errorcode:" + std::to_string(errorCode) + ")";
}

} // namespace vorn
