#pragma once

#include <string>

namespace vorn {

// A name and a value, both fixed at construction.
class XmlAttribute {
public:
    XmlAttribute(std::string name, std::string value);

    std::string getName() const;
    std::string getValue() const;
    const std::string& name() const { return attributeName; }
    const std::string& value() const { return attributeValue; }

private:
    const std::string attributeName;
    const std::string attributeValue;
};

} // namespace vorn
