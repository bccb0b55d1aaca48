/*
 * Wraps the element's own lookups and turns an empty result into the library's missing-attribute
 * or missing-element exception, carrying the name looked for.
 */
#include "zel_client/model/ZelXmlReader.h"

#include "vorn/xml/XmlAttribute.h"
#include "zel_client/errors/ZelXmlAttributeMissingException.h"
#include "zel_client/errors/ZelXmlElementMissingException.h"

namespace zel_client {

std::string ZelXmlReader::requireAttribute(vorn::Pointer<vorn::XmlElement> element, const std::string& name) {
    vorn::Pointer<vorn::XmlAttribute> attribute = element->getAttribute(name);
    if (attribute.isNull()) {
        throw ZelXmlAttributeMissingException(name);
    }
    return attribute->getValue();
}

vorn::Pointer<vorn::XmlElement> ZelXmlReader::requireElement(vorn::Pointer<vorn::XmlElement> element,
                                                             const std::string& name) {
    // Uniqueness is left to getElement; only the null result is turned into an exception here.
    vorn::Pointer<vorn::XmlElement> child = element->getElement(name);
    if (child.isNull()) {
        throw ZelXmlElementMissingException(name);
    }
    return child;
}

} // namespace zel_client
