/*
 * Renders XML trees into the compact text the tests compare against. dumpElement puts the element
 * into a nameless holder so that dumpContent, which walks content in order and recurses into child
 * elements, prints it the same way as any child. dumpTag prints a name with its attributes.
 */
#pragma once

// Compact text form of XML trees for the XML tests: a tag is name{k="v",...}[items], a value is
// "text", a comment !"text", a processing instruction ?name{...}. Bytes outside printable ASCII,
// the quote and the backslash appear as \xHH.

#include <cstdio>
#include <string>

#include "vorn/xml/XmlDocument.h"
#include "vorn/xml/XmlElement.h"

namespace vorn {
namespace test {

// Each escaped byte becomes four characters, so a quote comes out as \x22 and byte 0xE4 as \xE4;
// the five-byte buffer holds those four and the terminator.
inline std::string quote(const std::string& text) {
    std::string result = "\"";
    for (char c : text) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E || c == '"' || c == '\\') {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            result += hex;
        } else {
            result += c;
        }
    }
    return result + "\"";
}

inline std::string dumpTag(XmlTag& tag) {
    std::string result = tag.getName();
    if (tag.getAttributeCount() > 0) {
        result += "{";
        XmlAttributeIterator it = tag.getAttributeIterator();
        // The first flag puts a comma before every attribute but the first.
        for (bool first = true; it.hasMore(); first = false) {
            Pointer<XmlAttribute> attribute = it.next();
            result += (first ? "" : ",") + attribute->getName() + "=" + quote(attribute->getValue());
        }
        result += "}";
    }
    return result;
}

inline std::string dumpContent(XmlElement& element) {
    std::string result;
    XmlContentIterator it = element.getContentIterator();
    for (bool first = true; it.hasMore(); first = false) {
        Pointer<XmlContent> content = it.next();
        result += first ? "" : " ";
        // Type numbers: 1 value, 2 element, 3 processing instruction, 4 comment; any other number
        // adds only the separating space.
        switch (content->getContentType()) {
        case 1:
            result += quote(Pointer<XmlValue>(content)->getValue());
            break;
        case 2: {
            Pointer<XmlElement> child = content;
            result += dumpTag(*child);
            // Brackets are added only for non-empty content, so an empty element prints as its
            // bare name.
            if (child->getContentCount() > 0) {
                result += "[" + dumpContent(*child) + "]";
            }
            break;
        }
        case 3:
            result += "?" + dumpTag(*Pointer<XmlProcessingInstruction>(content));
            break;
        case 4:
            result += "!" + quote(Pointer<XmlComment>(content)->getComment());
            break;
        }
    }
    return result;
}

inline std::string dumpElement(Pointer<XmlElement> element) {
    XmlElement holder("");
    holder.addElement(element);
    return dumpContent(holder);
}

} // namespace test
} // namespace vorn
