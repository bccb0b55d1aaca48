#include "vorn/XmlException.h"

#include <utility>

#include "vorn/VornNls.h"

namespace vorn {

XmlException::XmlException(std::string message) : Exception(std::move(message)) {}

XmlNameNotUniqueException::XmlNameNotUniqueException(std::string name)
    : XmlException(VornNls::msg(13)), name(std::move(name)) {}

std::string XmlNameNotUniqueException::getName() const {
    return name;
}

} // namespace vorn
