/*
 * Builds the library's base exception from a text, and the name-not-unique exception, whose
 * message comes from VornNls and which keeps the repeated name.
 */
#include "vorn/xml/XmlException.h"

#include <utility>

#include "vorn/core/VornNls.h"

namespace vorn {

XmlException::XmlException(std::string text) : Exception(std::move(text)) {}

XmlNameNotUniqueException::XmlNameNotUniqueException(std::string elementName)
    : XmlException(VornNls::msg(13)), name(std::move(elementName)) {}

std::string XmlNameNotUniqueException::getName() const {
    return name;
}

} // namespace vorn
