/*
 * Declares the parser's exception hierarchy: one base carrying the position and one subclass per
 * kind of syntax error, so callers can catch all syntax errors or only one kind.
 */
#pragma once

#include <string>

#include "vorn/xml/XmlException.h"
#include "vorn/xml/XmlParserContext.h"

namespace vorn {

// A syntax error, with the line and column of the context where it was found.
class XmlParserException : public XmlException {
public:
    XmlParserException(std::string message, XmlParserContext& context);

    int getPos() const;
    int getLine() const;
    // The message followed by " (line, column)".
    std::string getMessage() const override;

protected:
    std::string baseMessage() const;

private:
    int position;
    int line;
};

// Thrown for a name that does not start with a letter and for an attribute value without a quote,
// and also when nesting exceeds MAX_DEPTH.
class XmlInvalidCharacterException : public XmlParserException {
public:
    explicit XmlInvalidCharacterException(XmlParserContext& context);
};

// An entity reference that is neither in xmlEntities nor a numeric reference of 0 to 255.
class XmlInvalidMaskException : public XmlParserException {
public:
    explicit XmlInvalidMaskException(XmlParserContext& context);
};

class XmlMainElementMissingException : public XmlParserException {
public:
    explicit XmlMainElementMissingException(XmlParserContext& context);
};

// A tag repeated an attribute name.
class XmlNameNotUniqueParserException : public XmlParserException {
public:
    XmlNameNotUniqueParserException(XmlParserContext& context, std::string name);

    std::string getName() const;
    // The message followed by " ('name', line, column)".
    std::string getMessage() const override;

private:
    std::string name;
};

class XmlSecondMainElementException : public XmlParserException {
public:
    explicit XmlSecondMainElementException(XmlParserContext& context);
};

class XmlSpecificCharacterExpectedException : public XmlParserException {
public:
    XmlSpecificCharacterExpectedException(XmlParserContext& context, char character);

    char getCharacter() const;
    // The message followed by " ('c', line, column)".
    std::string getMessage() const override;

private:
    char character;
};

// The stream ended inside a construct, or stopped delivering characters.
class XmlUnexpectedEndException : public XmlParserException {
public:
    explicit XmlUnexpectedEndException(XmlParserContext& context);
};

class XmlWrongEndTagNameException : public XmlParserException {
public:
    explicit XmlWrongEndTagNameException(XmlParserContext& context);
};

} // namespace vorn
