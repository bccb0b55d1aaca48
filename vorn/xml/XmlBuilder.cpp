/*
 * Turns a document tree into XML text. build writes the optional header, then walks the unnamed
 * root's content recursively through buildContent, which dispatches each node by its kind code to
 * the element, comment and processing-instruction writers. The document's formatted flag decides
 * whether indentation and line ends are written at all. Attribute values and element text pass
 * through one shared table of byte-to-reference replacements, built once on first use. buildFile
 * builds into memory first and hands the whole text to AtomicFile.
 */
#include "vorn/xml/XmlBuilder.h"

#include <sstream>
#include <utility>

#include "vorn/core/AtomicFile.h"
#include "vorn/xml/XmlEntities.h"

namespace vorn {

namespace {

// Maps each byte to its reference text, and masked marks which bytes use one, so a lookup costs
// one index per byte.
struct MaskTable {
    std::string reference[256];
    bool masked[256] = {};

    MaskTable() {
        // The whole entity table: the markup bytes and the letters of the languages the services speak.
        // Protocol lines carry no declaration, so a standard reader takes them as UTF-8, where a raw
        // umlaut is not well-formed and its reference is. Every other byte is written raw.
        for (std::size_t i = 0; i < xmlEntityCount; ++i) {
            set(xmlEntities[i].byte, std::string("&") + xmlEntities[i].name + ";");
        }
        // Raw line ends would end a value when it is read back, and a TAB next to the builder's own
        // indentation would be dropped with it.
        set('\t', "&#9;");
        set('\n', "&#10;");
        set('\r', "&#13;");
    }

    // Later calls win, so the TAB, LF and CR entries set after the entity loop replace any entry
    // the entity table gave those bytes.
    void set(unsigned char byte, std::string text) {
        reference[byte] = std::move(text);
        masked[byte] = true;
    }
};

const MaskTable& maskTable() {
    // A function-local static, so the language builds it once on first use, even when several
    // threads reach it at the same time.
    static const MaskTable table;
    return table;
}

} // namespace

XmlBuilder::XmlBuilder(Pointer<XmlDocument> target) : document(std::move(target)) {}

XmlBuilder::XmlBuilder(Pointer<XmlElement> mainElement)
    : document(DynamicPointer<XmlDocument>(new XmlDocument(std::move(mainElement)))) {}

XmlBuilder::~XmlBuilder() = default;

Pointer<XmlDocument> XmlBuilder::getDocument() {
    return document;
}

void XmlBuilder::setDocument(Pointer<XmlDocument> value) {
    document = std::move(value);
}

// Writes at level 0 with indentValues true, so text directly in the root is indented and ended
// like a line when formatted; the root itself gets no tag.
void XmlBuilder::build(std::ostream& stream) {
    if (document->getWithHeader()) {
        writeXmlHeader(stream);
    }
    buildContent(stream, document->root, 0, true);
}

void XmlBuilder::buildFile(const std::string& path) {
    // The whole text is built in memory before the file is touched, so a build that throws never
    // reaches the write.
    std::ostringstream text;
    build(text);
    AtomicFile::write(path, text.str());
}

// Example: "x", TAB, "y" becomes "x&#9;y"; bytes not marked in the table are copied unchanged.
std::string XmlBuilder::maskValue(std::string& text) {
    const MaskTable& table = maskTable();
    std::string result;
    // Reserves the unmasked size; each reference only makes the result longer.
    result.reserve(text.size());
    for (char c : text) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (table.masked[byte]) {
            result += table.reference[byte];
        } else {
            result += c;
        }
    }
    return result;
}

// Writes unmasked bytes in runs instead of one at a time: each masked byte flushes the run before
// it, then its reference, and the run restarts after it. For "ab", TAB, "c" it writes "ab",
// "&#9;", then "c".
void XmlBuilder::writeMasked(std::ostream& stream, const std::string& text) {
    const MaskTable& table = maskTable();
    const char* begin = text.data();
    const char* end = begin + text.size();
    const char* run = begin;
    for (const char* p = begin; p != end; ++p) {
        unsigned char byte = static_cast<unsigned char>(*p);
        if (table.masked[byte]) {
            stream.write(run, p - run);
            stream << table.reference[byte];
            run = p + 1;
        }
    }
    // Flushes the tail after the last masked byte; text with no masked byte is written here in one
    // call.
    stream.write(run, end - run);
}

// Level 0 gets no TAB, so the main element starts at the margin; unformatted output is never
// indented.
void XmlBuilder::writeIndent(std::ostream& stream, unsigned int level) {
    if (document->getFormated() && level > 0) {
        stream << replicate('\t', level);
    }
}

void XmlBuilder::writeLineEnd(std::ostream& stream) {
    if (document->getFormated()) {
        stream.put('\n');
    }
}

// Writes the tag name, then each attribute as name="value"; only the value is masked, the name is
// written as given.
void XmlBuilder::writeTagStart(std::ostream& stream, XmlTag& tag) {
    stream << tag.name();
    XmlAttributeIterator attributes = tag.getAttributeIterator();
    while (attributes.hasMore()) {
        Pointer<XmlAttribute> attribute = attributes.next();
        stream.put(' ');
        stream << attribute->name();
        stream.write("=\"", 2);
        writeMasked(stream, attribute->value());
        stream.put('"');
    }
}

// The header is built as a processing instruction named xml so it goes through the same writer as
// any other; the version is stored times ten and printed with one decimal, so 10 gives 1.0.
void XmlBuilder::writeXmlHeader(std::ostream& stream) {
    Pointer<XmlProcessingInstruction> header =
        DynamicPointer<XmlProcessingInstruction>(new XmlProcessingInstruction("xml"));
    header->addAttribute("version", toStr(document->getXmlVersion(), 1));
    header->addAttribute("encoding", document->getEncoding());
    header->addAttribute("standalone", toStr(document->getStandAlone(), YES_NO));
    buildProcessingInstruction(stream, header, 0);
}

// indentValues is false when the parent holds exactly one value, so that value stays on the tag's
// line, as in <a>text</a>.
void XmlBuilder::buildContent(std::ostream& stream, Pointer<XmlElement> element, unsigned int level,
                              bool indentValues) {
    bool formated = document->getFormated();
    XmlContentIterator contents = element->getContentIterator();
    while (contents.hasMore()) {
        Pointer<XmlContent> content = contents.next();
        switch (content->getContentType()) {
        case XmlContent::VALUE:
            if (indentValues && formated) {
                writeIndent(stream, level);
            }
            // Values are masked here; comment text further down is written as stored.
            writeMasked(stream, static_cast<XmlValue&>(*content).text());
            if (indentValues && formated) {
                writeLineEnd(stream);
            }
            break;
        case XmlContent::ELEMENT:
            // Child elements recurse through buildElement at this level, and it passes level + 1
            // on to their own content.
            buildElement(stream, content, level);
            break;
        case XmlContent::PROCESSING_INSTRUCTION:
            buildProcessingInstruction(stream, content, level);
            break;
        case XmlContent::COMMENT:
            buildComment(stream, content, level);
            break;
        // Unknown kinds write nothing.
        default:
            break;
        }
    }
}

// block is false only when the sole content is one value: open tag, text and close tag then share
// one line. An element with no content becomes a self-closing tag. Example: one child element
// gives count 1 but valueCount 0, so block is true and the child goes on its own line.
void XmlBuilder::buildElement(std::ostream& stream, Pointer<XmlElement> element, unsigned int level) {
    uint32_t count = element->getContentCount();
    bool empty = count == 0;
    bool block = !(count == 1 && element->getValueCount() == 1);
    writeIndent(stream, level);
    stream.put('<');
    writeTagStart(stream, *element);
    if (empty) {
        stream.write("/>", 2);
    } else {
        stream.put('>');
    }
    if (block) {
        writeLineEnd(stream);
    }
    // Returns after the line end, so an empty element ends its line like any other.
    if (empty) {
        return;
    }
    buildContent(stream, element, level + 1, block);
    // Only a block's close tag is indented; an inline close tag follows its value directly.
    if (block) {
        writeIndent(stream, level);
    }
    stream.write("</", 2);
    stream << element->name();
    stream.put('>');
    writeLineEnd(stream);
}

// Comment text is written without masking.
void XmlBuilder::buildComment(std::ostream& stream, Pointer<XmlComment> comment, unsigned int level) {
    writeIndent(stream, level);
    stream.write("<!--", 4);
    stream << comment->text();
    stream.write("-->", 3);
    writeLineEnd(stream);
}

// Laid out like an element's start tag but closed by ?>; its attribute values are masked the same
// way.
void XmlBuilder::buildProcessingInstruction(std::ostream& stream,
                                            Pointer<XmlProcessingInstruction> instruction,
                                            unsigned int level) {
    writeIndent(stream, level);
    stream.write("<?", 2);
    writeTagStart(stream, *instruction);
    stream.write("?>", 2);
    writeLineEnd(stream);
}

} // namespace vorn
