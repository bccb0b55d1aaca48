#pragma once

#include <istream>
#include <string>

#include "vorn/core/Pointer.h"
#include "vorn/text/DataConverter.h"
#include "vorn/xml/XmlDocument.h"
#include "vorn/xml/XmlElement.h"
#include "vorn/xml/XmlParserContext.h"
#include "vorn/xml/XmlParserException.h"
#include "vorn/xml/XmlTag.h"

namespace vorn {

// Reads one document of the system's XML dialect from a stream. Syntax errors are thrown as
// subclasses of XmlParserException with the line and column where they were found.
class XmlParser : public DataConverter {
public:
    // Element levels allowed in one document; the start tag of the next level fails, so that
    // hostile input cannot exhaust the stack.
    static const int MAX_DEPTH = 256;

    XmlParser();
    virtual ~XmlParser();

    // Set (the default): white space before element text and blanks and TABs after it are dropped.
    void setSkipWhiteSpacesAtValue(bool skip);
    bool getSkipWhiteSpacesAtValue() const;

    // Reads the whole stream as one document. End of file is added to the stream's exception mask.
    Pointer<XmlDocument> parse(std::istream& stream);

protected:
    void parseContent(XmlParserContext& context, Pointer<XmlElement> element);
    Pointer<XmlElement> parseElement(XmlParserContext& context);
    std::string parseTagName(XmlParserContext& context);
    void parseAttributes(XmlParserContext& context, Pointer<XmlTag> tag, char endCharacter);
    std::string parseValue(XmlParserContext& context);
    std::string parseComment(XmlParserContext& context);
    Pointer<XmlProcessingInstruction> parseProcessingInstruction(XmlParserContext& context);
    void parseXmlHeader(Pointer<XmlProcessingInstruction> header);
    char parseMask(XmlParserContext& context);
    void parseChar(XmlParserContext& context, char expected);
    std::string parseEndTag(XmlParserContext& context);

private:
    void skipWhiteSpace(XmlParserContext& context);
    void readNameCharacters(XmlParserContext& context, std::string& name);

    Pointer<XmlDocument> document;
    bool skipWhiteSpacesAtValue;
    int depth;
};

} // namespace vorn
