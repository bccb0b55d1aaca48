/*
 * A recursive-descent reader: parse sets up the context and a fresh document, parseContent loops
 * over the items of one element, and each start tag recurses through parseElement back into
 * parseContent, bounded by depth. Most steps push back the character that ended them for the next
 * step. The end of the stream arrives as std::ios_base::failure; only the document level accepts
 * it between items, and anywhere else parse turns it into XmlUnexpectedEndException.
 */
#include "vorn/xml/XmlParser.h"

#include <ios>

#include "vorn/xml/XmlEntities.h"
#include "vorn/xml/XmlException.h"

namespace vorn {

namespace {

bool isBlank(char c) {
    return c == ' ' || DataConverter::isWhiteSpace(c);
}

// Letters count as digits only in base 16, in either case; anything else gives -1.
int digitValue(char c, int base) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (base == 16 && c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (base == 16 && c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// "#N" or "#xH" with a value of 0 to 255 gives that byte; anything else gives -1.
int numericReference(const std::string& text) {
    if (text.size() < 2 || text[0] != '#') {
        return -1;
    }
    int base = 10;
    std::size_t first = 1;
    if (text[1] == 'x') {
        base = 16;
        first = 2;
    }
    if (first == text.size()) {
        return -1;
    }
    int value = 0;
    for (std::size_t i = first; i < text.size(); ++i) {
        int digit = digitValue(text[i], base);
        if (digit < 0) {
            return -1;
        }
        value = value * base + digit;
        // Checked after each digit: '#x41' gives 4*16+1 = 65, while '#256' fails at its last
        // digit, as 25*10+6 exceeds 255. '#X41' fails too, because only a lowercase x marks hex.
        if (value > 255) {
            return -1;
        }
    }
    return value;
}

} // namespace

XmlParser::XmlParser() : skipWhiteSpacesAtValue(true), depth(0) {}

XmlParser::~XmlParser() = default;

void XmlParser::setSkipWhiteSpacesAtValue(bool skip) {
    skipWhiteSpacesAtValue = skip;
}

bool XmlParser::getSkipWhiteSpacesAtValue() const {
    return skipWhiteSpacesAtValue;
}

Pointer<XmlDocument> XmlParser::parse(std::istream& stream) {
    // Reading past the end now throws; that is how the end of the document is found. A stream that
    // is already at its end throws here, before anything else happens.
    stream.exceptions(stream.exceptions() | std::ios_base::eofbit);
    XmlParserContext context(stream);
    // A new document and a reset depth on each call let one parser read several streams in turn.
    document = DynamicPointer<XmlDocument>(new XmlDocument());
    depth = 0;
    try {
        parseContent(context, document->root);
    } catch (const std::ios_base::failure&) {
        throw XmlUnexpectedEndException(context);
    }
    // Reaching the end with no element is an error, not an empty document.
    if (document->root->getElementCount() == 0) {
        throw XmlMainElementMissingException(context);
    }
    return document;
}

void XmlParser::skipWhiteSpace(XmlParserContext& context) {
    std::string& skipped = context.whiteSpace();
    skipped.clear();
    for (;;) {
        char c = context.nextChar();
        if (!isBlank(c)) {
            context.pushChar(c);
            return;
        }
        skipped += c;
    }
}

void XmlParser::parseContent(XmlParserContext& context, Pointer<XmlElement> element) {
    XmlElement* x = ~element;
    for (;;) {
        if (x->isRoot()) {
            try {
                skipWhiteSpace(context);
            } catch (const std::ios_base::failure&) {
                // The end of the stream between items at the document level ends the document.
                if (context.eof()) {
                    return;
                }
                throw;
            }
        } else {
            skipWhiteSpace(context);
        }
        char c = context.nextChar();
        if (c != '<') {
            // The character is pushed back for parseValue, which must follow the skip directly,
            // because it may reuse the white space the skip recorded.
            context.pushChar(c);
            x->addValue(parseValue(context));
            continue;
        }
        char d = context.nextChar();
        switch (d) {
        case '/':
            // The end tag must name this element; returning hands control back to the parseElement
            // that opened it.
            if (parseEndTag(context) != x->name()) {
                throw XmlWrongEndTagNameException(context);
            }
            return;
        case '!':
            x->addComment(parseComment(context));
            break;
        case '?': {
            Pointer<XmlProcessingInstruction> instruction = parseProcessingInstruction(context);
            // An 'xml' instruction at the document level fills the document's header fields
            // instead of becoming content.
            if (x->isRoot() && instruction->name() == "xml") {
                parseXmlHeader(instruction);
            } else {
                x->addProcessingInstruction(instruction);
            }
            break;
        }
        default:
            // The first letter of the tag name is pushed back for parseTagName.
            context.pushChar(d);
            if (x->isRoot() && x->getElementCount() > 0) {
                throw XmlSecondMainElementException(context);
            }
            // Checked before the increment: the main element opens at depth 0, so 256 nested
            // levels open and the 257th start tag throws.
            if (depth >= MAX_DEPTH) {
                throw XmlInvalidCharacterException(context);
            }
            ++depth;
            x->addElement(parseElement(context));
            --depth;
            break;
        }
    }
}

Pointer<XmlElement> XmlParser::parseElement(XmlParserContext& context) {
    Pointer<XmlElement> element = DynamicPointer<XmlElement>(new XmlElement(parseTagName(context)));
    parseAttributes(context, element, '/');
    // parseAttributes pushed back '/' or '>', so this character tells '<a/>' from an element with
    // content.
    if (context.nextChar() == '/') {
        parseChar(context, '>');
    } else {
        parseContent(context, element);
    }
    return element;
}

void XmlParser::readNameCharacters(XmlParserContext& context, std::string& name) {
    for (;;) {
        char c = context.nextChar();
        if (!isAlphaNumeric(c)) {
            context.pushChar(c);
            return;
        }
        name += c;
    }
}

std::string XmlParser::parseTagName(XmlParserContext& context) {
    char c = context.nextChar();
    // A name must start with a letter, which also rejects '< a>' and '</>'.
    if (!isAlphabetic(c)) {
        throw XmlInvalidCharacterException(context);
    }
    std::string name(1, c);
    readNameCharacters(context, name);
    // Trailing white space is consumed, so callers can expect '>' or an attribute next, as in '</a
    // >'.
    skipWhiteSpace(context);
    return name;
}

void XmlParser::parseAttributes(XmlParserContext& context, Pointer<XmlTag> tag, char endCharacter) {
    for (;;) {
        char c = context.nextChar();
        // endCharacter is '/' for elements and '?' for processing instructions.
        if (c == '>' || c == endCharacter) {
            context.pushChar(c);
            return;
        }
        if (!isAlphabetic(c)) {
            throw XmlInvalidCharacterException(context);
        }
        std::string name(1, c);
        readNameCharacters(context, name);
        skipWhiteSpace(context);
        parseChar(context, '=');
        skipWhiteSpace(context);
        char quote = context.nextChar();
        // The value closes with the same quote kind that opened it, so the other kind may appear
        // inside.
        if (quote != '"' && quote != '\'') {
            throw XmlInvalidCharacterException(context);
        }
        std::string value;
        for (char v = context.nextChar(); v != quote; v = context.nextChar()) {
            value += v == '&' ? parseMask(context) : v;
        }
        skipWhiteSpace(context);
        try {
            // The duplicate check lives in XmlTag; the error is rethrown here with the parse
            // position.
            tag->addAttribute(name, value);
        } catch (const XmlNameNotUniqueException&) {
            throw XmlNameNotUniqueParserException(context, name);
        }
    }
}

std::string XmlParser::parseValue(XmlParserContext& context) {
    std::string text;
    for (;;) {
        char c = context.nextChar();
        // A line break ends the text too: with skipping on, 'ab', newline, ' cd' gives the values
        // 'ab' and 'cd'; with it off, 'ab' and the newline plus ' cd'.
        if (c == '<' || c == '\r' || c == '\n') {
            context.pushChar(c);
            break;
        }
        text += c == '&' ? parseMask(context) : c;
    }
    if (skipWhiteSpacesAtValue) {
        return trimRight(text, " \t");
    }
    return context.whiteSpace() + text;
}

std::string XmlParser::parseComment(XmlParserContext& context) {
    parseChar(context, '-');
    parseChar(context, '-');
    std::string text;
    char a = context.nextChar();
    char b = context.nextChar();
    // A two-character window finds the closing '--', so '<!-- x -->' gives ' x '; any '--' must be
    // followed by '>'.
    while (a != '-' || b != '-') {
        text += a;
        a = b;
        b = context.nextChar();
    }
    parseChar(context, '>');
    return text;
}

Pointer<XmlProcessingInstruction> XmlParser::parseProcessingInstruction(XmlParserContext& context) {
    Pointer<XmlProcessingInstruction> instruction =
        DynamicPointer<XmlProcessingInstruction>(new XmlProcessingInstruction(parseTagName(context)));
    parseAttributes(context, instruction, '?');
    parseChar(context, '?');
    parseChar(context, '>');
    return instruction;
}

void XmlParser::parseXmlHeader(Pointer<XmlProcessingInstruction> header) {
    Pointer<XmlAttribute> attribute = header->getAttribute("version");
    if (!attribute.isNull()) {
        document->version = static_cast<unsigned int>(toLong(attribute->getValue(), 1));
    }
    attribute = header->getAttribute("encoding");
    if (!attribute.isNull()) {
        document->encoding = attribute->getValue();
    }
    attribute = header->getAttribute("standalone");
    if (!attribute.isNull()) {
        document->standAlone = toBool(attribute->getValue());
    }
    // Set even when the header has no attributes; absent attributes leave the document's values as
    // they were.
    document->withHeader = true;
}

char XmlParser::parseMask(XmlParserContext& context) {
    std::string text;
    for (char c = context.nextChar(); c != ';'; c = context.nextChar()) {
        text += c;
    }
    // Table names are tried first, so a table entry can stand for a number above 255 that
    // numericReference alone would reject.
    for (std::size_t i = 0; i < xmlEntityCount; ++i) {
        if (text == xmlEntities[i].name) {
            return static_cast<char>(xmlEntities[i].byte);
        }
    }
    int byte = numericReference(text);
    if (byte < 0) {
        throw XmlInvalidMaskException(context);
    }
    return static_cast<char>(byte);
}

void XmlParser::parseChar(XmlParserContext& context, char expected) {
    if (context.nextChar() != expected) {
        throw XmlSpecificCharacterExpectedException(context, expected);
    }
}

std::string XmlParser::parseEndTag(XmlParserContext& context) {
    std::string name = parseTagName(context);
    parseChar(context, '>');
    return name;
}

} // namespace vorn
