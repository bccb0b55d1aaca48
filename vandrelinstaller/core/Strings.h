#pragma once

#include <string>

namespace vandrel_installer {

// A copy with the ASCII letters in lower case; other bytes stay.
std::string toLower(const std::string& text);

// Remove the leading, or the trailing, characters that belong to set.
std::string trimLeft(const std::string& text, const std::string& set);
std::string trimRight(const std::string& text, const std::string& set);
std::string trim(const std::string& text, const std::string& set);

} // namespace vandrel_installer
