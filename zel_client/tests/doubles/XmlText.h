#pragma once

#include <sstream>
#include <string>

#include "vorn/core/Pointer.h"
#include "vorn/xml/XmlBuilder.h"
#include "vorn/xml/XmlElement.h"
#include "vorn/xml/XmlParser.h"

// XML elements from and to their one-line text, as the ZEL protocol carries them.
namespace xmltext {

inline vorn::Pointer<vorn::XmlElement> parse(const std::string& text) {
    std::istringstream in(text);
    return vorn::XmlParser().parse(in)->getMainElement();
}

inline std::string text(vorn::Pointer<vorn::XmlElement> element) {
    std::ostringstream out;
    vorn::XmlBuilder(element).build(out);
    return out.str();
}

} // namespace xmltext
