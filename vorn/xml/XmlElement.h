#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "vorn/core/Pointer.h"
#include "vorn/xml/XmlIterator.h"
#include "vorn/xml/XmlTag.h"

namespace vorn {

// An element: a tag with an ordered content of values, child elements, processing instructions and
// comments. Child elements and processing instructions are indexed by name; names may repeat.
class XmlElement : public XmlTag {
public:
    explicit XmlElement(std::string name);
    // The unnamed root element of a document.
    XmlElement();

    int getContentType() const override;

    void addElement(Pointer<XmlElement> element);
    Pointer<XmlElement> addElement(std::string name);
    void addValue(std::string text);
    void addComment(std::string text);
    void addProcessingInstruction(Pointer<XmlProcessingInstruction> instruction);
    Pointer<XmlProcessingInstruction> addProcessingInstruction(std::string name);

    // The one child of that name; null when there is none; XmlNameNotUniqueException when there are several.
    Pointer<XmlElement> getElement(std::string name);
    Pointer<XmlProcessingInstruction> getProcessingInstruction(std::string name);
    Pointer<XmlElement> getFirstElement();
    std::string getFirstValue();

    XmlContentIterator getContentIterator();
    XmlElementIterator getElementIterator();
    XmlElementIterator getElementIterator(std::string name);
    XmlValueIterator getValueIterator();
    XmlProcessingInstructionIterator getProcessingInstructionIterator();
    XmlProcessingInstructionIterator getProcessingInstructionIterator(std::string name);

    uint32_t getContentCount() const;
    uint32_t getElementCount() const;
    uint32_t getValueCount() const;
    uint32_t getProcessingInstructionCount() const;
    uint32_t getCommentCount() const;
    bool isRoot() const;

    // Takes over the other element's content (shared, not copied); name, attributes and root flag stay.
    void replaceContent(Pointer<XmlElement> other);

private:
    bool root;
    XmlContentList content;
    uint32_t elementCount = 0;
    uint32_t valueCount = 0;
    uint32_t processingInstructionCount = 0;
    uint32_t commentCount = 0;
    std::multimap<std::string, Pointer<XmlElement>> elementIndex;
    std::multimap<std::string, Pointer<XmlProcessingInstruction>> instructionIndex;
};

} // namespace vorn
