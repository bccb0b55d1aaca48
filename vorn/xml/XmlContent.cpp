/*
 * Implements the content nodes: each subclass reports its fixed kind code, which the builder and
 * iterators switch on, and its getter returns a copy of the text held in a const member.
 */
#include "vorn/xml/XmlContent.h"

#include <utility>

namespace vorn {

XmlContent::~XmlContent() = default;

XmlValue::XmlValue(std::string text) : value(std::move(text)) {}

int XmlValue::getContentType() const {
    return VALUE;
}

std::string XmlValue::getValue() const {
    return value;
}

XmlComment::XmlComment(std::string text) : comment(std::move(text)) {}

int XmlComment::getContentType() const {
    return COMMENT;
}

std::string XmlComment::getComment() const {
    return comment;
}

} // namespace vorn
