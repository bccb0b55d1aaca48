#pragma once

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "vorn/core/Pointer.h"
#include "vorn/xml/XmlBuilder.h"
#include "vorn/xml/XmlDocument.h"
#include "vorn/xml/XmlElement.h"
#include "vorn/xml/XmlParser.h"

// Helpers shared by the fuzz targets. A broken property is reported like a crash (abort), so that
// libFuzzer keeps the input that shows it.
namespace fuzz {

[[noreturn]] inline void fail(const std::string& what, const std::string& detail) {
    std::fprintf(stderr, "property broken: %s\n%s\n", what.c_str(), detail.c_str());
    std::abort();
}

inline void check(bool holds, const std::string& what, const std::string& detail = std::string()) {
    if (!holds) {
        fail(what, detail);
    }
}

inline std::string text(const uint8_t* data, size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

// The default parser, as every reader of the system uses it.
inline vorn::Pointer<vorn::XmlDocument> parse(const std::string& text) {
    std::istringstream in(text);
    vorn::XmlParser parser;
    return parser.parse(in);
}

// One line, as protocol answers are written.
inline std::string line(vorn::Pointer<vorn::XmlElement> element) {
    std::ostringstream out;
    vorn::XmlBuilder(element).build(out);
    return out.str();
}

inline std::string build(vorn::Pointer<vorn::XmlDocument> document, bool formated) {
    document->setFormated(formated);
    std::ostringstream out;
    vorn::XmlBuilder(document).build(out);
    return out.str();
}

} // namespace fuzz
