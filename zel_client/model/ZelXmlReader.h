#pragma once

#include <string>

#include "vorn/core/Pointer.h"
#include "vorn/xml/XmlElement.h"

namespace zel_client {

// The checks with which the library reads the service's answers, events and descriptions: a part
// that must be there and is not becomes the client's own exception naming it.
class ZelXmlReader {
public:
    // The value of the attribute; ZelXmlAttributeMissingException with its name when there is none.
    static std::string requireAttribute(vorn::Pointer<vorn::XmlElement> element, const std::string& name);
    // The one child of that name; ZelXmlElementMissingException with the name when there is none,
    // vorn::XmlNameNotUniqueException when there are several.
    static vorn::Pointer<vorn::XmlElement> requireElement(vorn::Pointer<vorn::XmlElement> element,
                                                          const std::string& name);
};

} // namespace zel_client
