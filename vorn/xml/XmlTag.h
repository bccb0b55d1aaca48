#pragma once

#include <list>
#include <map>
#include <string>

#include "vorn/core/Pointer.h"
#include "vorn/xml/XmlAttribute.h"
#include "vorn/xml/XmlContent.h"
#include "vorn/xml/XmlIterator.h"

namespace vorn {

// A named node with attributes in insertion order; attribute names are unique per tag.
class XmlTag : public XmlContent {
public:
    explicit XmlTag(std::string name);

    std::string getName() const;
    const std::string& name() const { return tagName; }

    // Throws XmlNameNotUniqueException when the tag already has an attribute of that name.
    void addAttribute(Pointer<XmlAttribute> attribute);
    Pointer<XmlAttribute> addAttribute(std::string name, std::string value);
    // Null when the tag has no attribute of that name.
    Pointer<XmlAttribute> getAttribute(std::string name);
    unsigned int getAttributeCount() const;
    XmlAttributeIterator getAttributeIterator();

private:
    const std::string tagName;
    std::list<Pointer<XmlAttribute>> attributes;
    std::map<std::string, Pointer<XmlAttribute>> attributeIndex;
};

// A processing instruction: a name with attributes, nothing else.
class XmlProcessingInstruction : public XmlTag {
public:
    explicit XmlProcessingInstruction(std::string name);

    int getContentType() const override;
};

} // namespace vorn
