/*
 * Builds the text of system-call failures from the message, the code and, once setTextSource has
 * registered a SystemInfo, the system's text for the code; that source is a single atomic pointer
 * shared by the whole process.
 */
#include "vandrelinstaller/core/NativeException.h"

#include <atomic>
#include <cerrno>

#include "vandrelinstaller/core/Strings.h"
#include "vandrelinstaller/core/SystemInfo.h"

namespace vandrel_installer {

namespace {

std::atomic<const SystemInfo*> textSource{nullptr};

} // namespace

NativeException::NativeException(const std::string& text)
    : Exception(text), code(static_cast<std::uint32_t>(errno)) {}

NativeException::NativeException(const std::string& text, std::uint32_t errorCode)
    : Exception(text), code(errorCode) {}

std::string NativeException::description() const {
    std::string text;
    if (const SystemInfo* system = textSource.load()) {
        text = system->getErrorText(code);
    }
    // With no source or no text, only the message and the code remain, e.g. "System error.
    // (Errorcode:50)".
    text = trim(text, " \n\r");
    std::string result = message;
    if (!text.empty()) {
        result += " " + text;
    }
    return result + " (Errorcode:" + std::to_string(code) + ")";
}

void NativeException::setTextSource(const SystemInfo* system) {
    textSource.store(system);
}

} // namespace vandrel_installer
