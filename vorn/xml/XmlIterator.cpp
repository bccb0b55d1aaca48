/*
 * Forward iterators over the content and attribute lists of elements and tags: each kind filters
 * an element's shared content list by content type and, for elements and processing instructions,
 * optionally by name. The filtering iterators keep position on the next matching entry, found by
 * skipTo at construction and after each next(), so hasMore is a plain end test. They hold a
 * pointer to the element's std::list, whose iterators stay valid when entries are appended, which
 * is what lets them read the live list.
 */
#include "vorn/xml/XmlIterator.h"

#include "vorn/xml/XmlElement.h"
#include "vorn/xml/XmlTag.h"

namespace vorn {

namespace {

// Moves forward from position until an entry of the kind (and, if wanted, the name) matches.
XmlContentList::iterator skipTo(XmlContentList& list, XmlContentList::iterator position, int type,
                                const std::string* name) {
    for (; position != list.end(); ++position) {
        XmlContent* content = ~*position;
        // The cast to XmlTag holds because entries of the element and processing-instruction kinds
        // are tags; the name is compared only when one was given.
        if (content->getContentType() == type &&
            (name == nullptr || static_cast<XmlTag*>(content)->name() == *name)) {
            break;
        }
    }
    return position;
}

} // namespace

XmlContentIterator::XmlContentIterator(XmlContentList& items) : list(&items), position(items.begin()) {}

XmlContentIterator::~XmlContentIterator() = default;

bool XmlContentIterator::hasMore() const {
    return position != list->end();
}

Pointer<XmlContent> XmlContentIterator::next() {
    if (position == list->end()) {
        return Pointer<XmlContent>();
    }
    // Post-increment hands back the current entry and moves on in one step.
    return *position++;
}

XmlElementIterator::XmlElementIterator(XmlContentList& items)
    : list(&items), position(skipTo(items, items.begin(), XmlContent::ELEMENT, nullptr)), named(false) {}

// The name is copied, so the caller's string may change or vanish after construction.
XmlElementIterator::XmlElementIterator(XmlContentList& items, std::string& elementName)
    : list(&items), position(skipTo(items, items.begin(), XmlContent::ELEMENT, &elementName)), named(true),
      name(elementName) {}

XmlElementIterator::~XmlElementIterator() = default;

bool XmlElementIterator::hasMore() const {
    return position != list->end();
}

Pointer<XmlElement> XmlElementIterator::next() {
    if (position == list->end()) {
        return Pointer<XmlElement>();
    }
    Pointer<XmlContent> taken = *position;
    // Step past the taken entry before searching, or skipTo would stop on it again; finding the
    // next match now keeps hasMore exact.
    position = skipTo(*list, ++position, XmlContent::ELEMENT, named ? &name : nullptr);
    return taken;
}

XmlValueIterator::XmlValueIterator(XmlContentList& items)
    : list(&items), position(skipTo(items, items.begin(), XmlContent::VALUE, nullptr)) {}

XmlValueIterator::~XmlValueIterator() = default;

bool XmlValueIterator::hasMore() const {
    return position != list->end();
}

std::string XmlValueIterator::next() {
    if (position == list->end()) {
        return std::string();
    }
    // The text is copied out before advancing; an empty result can also be a real empty value, so
    // hasMore tells it apart from the end.
    std::string text = static_cast<XmlValue*>(~*position)->getValue();
    position = skipTo(*list, ++position, XmlContent::VALUE, nullptr);
    return text;
}

XmlProcessingInstructionIterator::XmlProcessingInstructionIterator(XmlContentList& items)
    : list(&items), position(skipTo(items, items.begin(), XmlContent::PROCESSING_INSTRUCTION, nullptr)),
      named(false) {}

XmlProcessingInstructionIterator::XmlProcessingInstructionIterator(XmlContentList& items, std::string& target)
    : list(&items), position(skipTo(items, items.begin(), XmlContent::PROCESSING_INSTRUCTION, &target)),
      named(true), name(target) {}

XmlProcessingInstructionIterator::~XmlProcessingInstructionIterator() = default;

bool XmlProcessingInstructionIterator::hasMore() const {
    return position != list->end();
}

Pointer<XmlProcessingInstruction> XmlProcessingInstructionIterator::next() {
    if (position == list->end()) {
        return Pointer<XmlProcessingInstruction>();
    }
    Pointer<XmlContent> taken = *position;
    position = skipTo(*list, ++position, XmlContent::PROCESSING_INSTRUCTION, named ? &name : nullptr);
    return taken;
}

XmlAttributeIterator::XmlAttributeIterator(XmlAttributeList& items) : list(&items), position(items.begin()) {}

XmlAttributeIterator::~XmlAttributeIterator() = default;

bool XmlAttributeIterator::hasMore() const {
    return position != list->end();
}

Pointer<XmlAttribute> XmlAttributeIterator::next() {
    if (position == list->end()) {
        return Pointer<XmlAttribute>();
    }
    return *position++;
}

} // namespace vorn
