/*
 * Keeps an element's content as one ordered list for writing and iteration, and beside it a name
 * index for child elements, one for processing instructions, and a count per kind. Every add
 * appends to the list and updates the matching index and count, so they stay in step, and
 * replaceContent copies all of them together. Lookup by name expects unique names and throws when
 * a name occurs more than once.
 */
#include "vorn/xml/XmlElement.h"

#include <utility>

#include "vorn/core/Exception.h"
#include "vorn/xml/XmlException.h"

namespace vorn {

namespace {

// Returns null when the name is absent, the single entry when it occurs once, and throws
// XmlNameNotUniqueException when two or more share it: two children named port make
// getElement("port") throw.
template <class T>
Pointer<T> findUnique(std::multimap<std::string, Pointer<T>>& index, const std::string& name) {
    auto range = index.equal_range(name);
    if (range.first == range.second) {
        return Pointer<T>();
    }
    if (std::next(range.first) != range.second) {
        throw XmlNameNotUniqueException(name);
    }
    return range.first->second;
}

} // namespace

XmlElement::XmlElement(std::string name) : XmlTag(std::move(name)), root(false) {}

XmlElement::XmlElement() : XmlTag(std::string()), root(true) {}

int XmlElement::getContentType() const {
    return ELEMENT;
}

void XmlElement::addElement(Pointer<XmlElement> element) {
    if (element.isNull()) {
        throw NullPointerException();
    }
    content.push_back(element);
    // A multimap keeps duplicate names, which is what lets findUnique detect them instead of
    // silently picking one.
    elementIndex.emplace(element->name(), element);
    ++elementCount;
}

Pointer<XmlElement> XmlElement::addElement(std::string name) {
    Pointer<XmlElement> element = DynamicPointer<XmlElement>(new XmlElement(std::move(name)));
    addElement(element);
    return element;
}

// Values and comments are not indexed; they are reached only through the content list and its
// iterators.
void XmlElement::addValue(std::string text) {
    content.push_back(DynamicPointer<XmlContent>(new XmlValue(std::move(text))));
    ++valueCount;
}

void XmlElement::addComment(std::string text) {
    content.push_back(DynamicPointer<XmlContent>(new XmlComment(std::move(text))));
    ++commentCount;
}

void XmlElement::addProcessingInstruction(Pointer<XmlProcessingInstruction> instruction) {
    if (instruction.isNull()) {
        throw NullPointerException();
    }
    content.push_back(instruction);
    instructionIndex.emplace(instruction->name(), instruction);
    ++processingInstructionCount;
}

Pointer<XmlProcessingInstruction> XmlElement::addProcessingInstruction(std::string name) {
    Pointer<XmlProcessingInstruction> instruction =
        DynamicPointer<XmlProcessingInstruction>(new XmlProcessingInstruction(std::move(name)));
    addProcessingInstruction(instruction);
    return instruction;
}

Pointer<XmlElement> XmlElement::getElement(std::string name) {
    return findUnique(elementIndex, name);
}

Pointer<XmlProcessingInstruction> XmlElement::getProcessingInstruction(std::string name) {
    return findUnique(instructionIndex, name);
}

// The first element in content order, regardless of name; values or comments before it are
// skipped.
Pointer<XmlElement> XmlElement::getFirstElement() {
    XmlElementIterator it = getElementIterator();
    return it.hasMore() ? it.next() : Pointer<XmlElement>();
}

// Empty when the element holds no value, so an empty value and a missing one look the same to
// callers.
std::string XmlElement::getFirstValue() {
    XmlValueIterator it = getValueIterator();
    return it.hasMore() ? it.next() : std::string();
}

XmlContentIterator XmlElement::getContentIterator() {
    return XmlContentIterator(content);
}

XmlElementIterator XmlElement::getElementIterator() {
    return XmlElementIterator(content);
}

XmlElementIterator XmlElement::getElementIterator(std::string name) {
    return XmlElementIterator(content, name);
}

XmlValueIterator XmlElement::getValueIterator() {
    return XmlValueIterator(content);
}

XmlProcessingInstructionIterator XmlElement::getProcessingInstructionIterator() {
    return XmlProcessingInstructionIterator(content);
}

XmlProcessingInstructionIterator XmlElement::getProcessingInstructionIterator(std::string name) {
    return XmlProcessingInstructionIterator(content, name);
}

uint32_t XmlElement::getContentCount() const {
    return static_cast<uint32_t>(content.size());
}

uint32_t XmlElement::getElementCount() const {
    return elementCount;
}

uint32_t XmlElement::getValueCount() const {
    return valueCount;
}

uint32_t XmlElement::getProcessingInstructionCount() const {
    return processingInstructionCount;
}

uint32_t XmlElement::getCommentCount() const {
    return commentCount;
}

bool XmlElement::isRoot() const {
    return root;
}

// Takes over the other's content list, both indexes and all counts together so they stay in step;
// this element's name, attributes and root flag are left as they were.
void XmlElement::replaceContent(Pointer<XmlElement> other) {
    if (other.isNull()) {
        throw NullPointerException();
    }
    XmlElement* source = ~other;
    // Replacing an element's content with itself returns before any assignment.
    if (source == this) {
        return;
    }
    content = source->content;
    elementCount = source->elementCount;
    valueCount = source->valueCount;
    processingInstructionCount = source->processingInstructionCount;
    commentCount = source->commentCount;
    elementIndex = source->elementIndex;
    instructionIndex = source->instructionIndex;
}

} // namespace vorn
