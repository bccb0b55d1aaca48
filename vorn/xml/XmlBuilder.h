#pragma once

#include <ostream>
#include <string>

#include "vorn/core/Pointer.h"
#include "vorn/text/DataConverter.h"
#include "vorn/xml/XmlContent.h"
#include "vorn/xml/XmlDocument.h"
#include "vorn/xml/XmlElement.h"
#include "vorn/xml/XmlTag.h"

namespace vorn {

// Writes a document as XML text: formatted (one item per line, TAB indentation) for files, or on one
// line without any added white space for the protocols.
class XmlBuilder : public DataConverter {
public:
    explicit XmlBuilder(Pointer<XmlDocument> document);
    // Wraps the element in a new document with the defaults (not formatted, no header).
    explicit XmlBuilder(Pointer<XmlElement> mainElement);
    virtual ~XmlBuilder();

    Pointer<XmlDocument> getDocument();
    void setDocument(Pointer<XmlDocument> document);

    void build(std::ostream& stream);
    // Builds the document into the file at path, replacing it atomically (see AtomicFile).
    void buildFile(const std::string& path);

    // A copy of the text with every byte of the entity table, and line feed, carriage return and TAB,
    // written as references, so that the parser reads the same bytes back. Every other byte stays raw.
    std::string maskValue(std::string& text);

protected:
    void writeXmlHeader(std::ostream& stream);
    void buildContent(std::ostream& stream, Pointer<XmlElement> element, unsigned int level,
                      bool indentValues);
    void buildElement(std::ostream& stream, Pointer<XmlElement> element, unsigned int level);
    void buildComment(std::ostream& stream, Pointer<XmlComment> comment, unsigned int level);
    void buildProcessingInstruction(std::ostream& stream, Pointer<XmlProcessingInstruction> instruction,
                                    unsigned int level);

private:
    void writeIndent(std::ostream& stream, unsigned int level);
    void writeLineEnd(std::ostream& stream);
    void writeTagStart(std::ostream& stream, XmlTag& tag);
    static void writeMasked(std::ostream& stream, const std::string& text);

    Pointer<XmlDocument> document;
};

} // namespace vorn
