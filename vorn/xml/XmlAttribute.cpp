/*
 * Implements the attribute's constructor, which moves the name and value into const members, and
 * its two getters, which return copies of them.
 */
#include "vorn/xml/XmlAttribute.h"

#include <utility>

namespace vorn {

XmlAttribute::XmlAttribute(std::string name, std::string value)
    : attributeName(std::move(name)), attributeValue(std::move(value)) {}

std::string XmlAttribute::getName() const {
    return attributeName;
}

std::string XmlAttribute::getValue() const {
    return attributeValue;
}

} // namespace vorn
