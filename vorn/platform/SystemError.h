#pragma once

#include <cstdint>
#include <string>

namespace vorn::platform {

// Language identifiers as the exceptions name them; userDefaultLanguage means the locale of the
// process environment (LANG, LC_ALL, LC_MESSAGES).
constexpr uint32_t userDefaultLanguage = 0x0400;

// The calling thread's last system error (errno).
int32_t lastError();

// The system's text for an errno value in the given language (0x0407 German, 0x0413 Dutch, 0x0409
// English, userDefaultLanguage), as ISO-8859-1 and trimmed of blanks and line breaks. Empty when the
// locale of that language is not installed or the system has no text for the code.
std::string systemErrorText(uint32_t code, uint32_t languageId);

// The resolver's text for a getaddrinfo error code in the user's default language, as ISO-8859-1.
std::string resolverErrorText(int32_t eaiCode);

} // namespace vorn::platform
