#pragma once

#include <sstream>
#include <string>

#include "vorn/core/Pointer.h"
#include "vorn/xml/XmlBuilder.h"
#include "vorn/xml/XmlDocument.h"
#include "vorn/xml/XmlElement.h"
#include "vorn/xml/XmlParser.h"

// One protocol line as an element, read the way the request handler reads it.
inline vorn::Pointer<vorn::XmlElement> parseLine(const std::string& line) {
    std::istringstream in(line);
    vorn::XmlParser parser;
    return parser.parse(in)->getMainElement();
}

// An element as the single line that goes out to a client.
inline std::string writeLine(vorn::Pointer<vorn::XmlElement> element) {
    std::ostringstream out;
    vorn::XmlBuilder(element).build(out);
    return out.str();
}
