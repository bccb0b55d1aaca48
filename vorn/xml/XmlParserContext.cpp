#include "vorn/xml/XmlParserContext.h"

#include "vorn/xml/XmlParserException.h"

namespace vorn {

XmlParserContext::XmlParserContext(std::istream& input) : stream(input) {}

char XmlParserContext::nextChar() {
    if (pushedBack) {
        pushedBack = false;
        return pushedChar;
    }
    // At its end the stream throws (end of file is in its exception mask); a plain end-of-file result
    // means that the stream failed for another reason and will deliver nothing more.
    std::istream::int_type c = stream.get();
    if (std::istream::traits_type::eq_int_type(c, std::istream::traits_type::eof())) {
        throw XmlUnexpectedEndException(*this);
    }
    if (c == '\n') {
        ++line;
        position = 0;
    } else {
        ++position;
    }
    return std::istream::traits_type::to_char_type(c);
}

void XmlParserContext::pushChar(char c) {
    pushedBack = true;
    pushedChar = c;
}

int XmlParserContext::getPos() const {
    return position;
}

int XmlParserContext::getLine() const {
    return line;
}

bool XmlParserContext::eof() const {
    return stream.eof() && !pushedBack;
}

} // namespace vorn
