/*
 * Parser exceptions capture the line and column of the context when they are built; the subclasses
 * take their message text from VornNls and add the name or character involved. getMessage appends
 * the position in parentheses. The overriding subclasses build on baseMessage instead of the
 * parent getMessage, so the position is not appended twice.
 */
#include "vorn/xml/XmlParserException.h"

#include <utility>

#include "vorn/core/VornNls.h"

namespace vorn {

XmlParserException::XmlParserException(std::string text, XmlParserContext& context)
    : XmlException(std::move(text)), position(context.getPos()), line(context.getLine()) {}

int XmlParserException::getPos() const {
    return position;
}

int XmlParserException::getLine() const {
    return line;
}

std::string XmlParserException::getMessage() const {
    return baseMessage() + " (" + std::to_string(line) + ", " + std::to_string(position) + ")";
}

std::string XmlParserException::baseMessage() const {
    return XmlException::getMessage();
}

XmlInvalidCharacterException::XmlInvalidCharacterException(XmlParserContext& context)
    : XmlParserException(VornNls::msg(10), context) {}

XmlInvalidMaskException::XmlInvalidMaskException(XmlParserContext& context)
    : XmlParserException(VornNls::msg(11), context) {}

XmlMainElementMissingException::XmlMainElementMissingException(XmlParserContext& context)
    : XmlParserException(VornNls::msg(12), context) {}

XmlNameNotUniqueParserException::XmlNameNotUniqueParserException(XmlParserContext& context,
                                                                 std::string elementName)
    : XmlParserException(VornNls::msg(14), context), name(std::move(elementName)) {}

std::string XmlNameNotUniqueParserException::getName() const {
    return name;
}

// For the name 'id' this gives 'M ('id', 3, 7)'.
std::string XmlNameNotUniqueParserException::getMessage() const {
    return baseMessage() + " ('" + name + "', " + std::to_string(getLine()) + ", " +
           std::to_string(getPos()) + ")";
}

XmlSecondMainElementException::XmlSecondMainElementException(XmlParserContext& context)
    : XmlParserException(VornNls::msg(15), context) {}

XmlSpecificCharacterExpectedException::XmlSpecificCharacterExpectedException(XmlParserContext& context,
                                                                             char expected)
    : XmlParserException(VornNls::msg(16), context), character(expected) {}

char XmlSpecificCharacterExpectedException::getCharacter() const {
    return character;
}

std::string XmlSpecificCharacterExpectedException::getMessage() const {
    return baseMessage() + " ('" + std::string(1, character) + "', " + std::to_string(getLine()) + ", " +
           std::to_string(getPos()) + ")";
}

XmlUnexpectedEndException::XmlUnexpectedEndException(XmlParserContext& context)
    : XmlParserException(VornNls::msg(17), context) {}

XmlWrongEndTagNameException::XmlWrongEndTagNameException(XmlParserContext& context)
    : XmlParserException(VornNls::msg(18), context) {}

} // namespace vorn
