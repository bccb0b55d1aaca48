/*
 * Attributes of a tag are kept twice: in a list in the order they were added, which the iterator
 * and the count use, and in a map by name for lookup and the uniqueness check. Processing
 * instructions are tags that report their own content type.
 */
#include "vorn/xml/XmlTag.h"

#include <utility>

#include "vorn/core/Exception.h"
#include "vorn/xml/XmlException.h"

namespace vorn {

XmlTag::XmlTag(std::string name) : tagName(std::move(name)) {}

std::string XmlTag::getName() const {
    return tagName;
}

void XmlTag::addAttribute(Pointer<XmlAttribute> attribute) {
    if (attribute.isNull()) {
        throw NullPointerException();
    }
    const std::string& key = attribute->name();
    // lower_bound serves both the duplicate check and the insertion hint; both stores change only
    // after the check, so a rejected duplicate leaves the tag as it was.
    auto it = attributeIndex.lower_bound(key);
    if (it != attributeIndex.end() && it->first == key) {
        throw XmlNameNotUniqueException(key);
    }
    attributes.push_back(attribute);
    attributeIndex.emplace_hint(it, key, attribute);
}

Pointer<XmlAttribute> XmlTag::addAttribute(std::string name, std::string value) {
    Pointer<XmlAttribute> attribute =
        DynamicPointer<XmlAttribute>(new XmlAttribute(std::move(name), std::move(value)));
    addAttribute(attribute);
    return attribute;
}

Pointer<XmlAttribute> XmlTag::getAttribute(std::string name) {
    auto it = attributeIndex.find(name);
    return it == attributeIndex.end() ? Pointer<XmlAttribute>() : it->second;
}

unsigned int XmlTag::getAttributeCount() const {
    return static_cast<unsigned int>(attributes.size());
}

XmlAttributeIterator XmlTag::getAttributeIterator() {
    return XmlAttributeIterator(attributes);
}

XmlProcessingInstruction::XmlProcessingInstruction(std::string name) : XmlTag(std::move(name)) {}

int XmlProcessingInstruction::getContentType() const {
    return PROCESSING_INSTRUCTION;
}

} // namespace vorn
