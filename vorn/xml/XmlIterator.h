#pragma once

#include <list>
#include <string>

#include "vorn/core/Pointer.h"
#include "vorn/xml/XmlAttribute.h"
#include "vorn/xml/XmlContent.h"

namespace vorn {

class XmlElement;
class XmlProcessingInstruction;

using XmlContentList = std::list<Pointer<XmlContent>>;
using XmlAttributeList = std::list<Pointer<XmlAttribute>>;

// The iterators read the live list of their element or tag, never a copy: entries appended while an
// iterator still stands on an entry are reached in their turn, and an iterator at the end stays there.
// The caller keeps the element alive while it iterates. next() past the end returns null (or the
// empty text) and stays at the end.

class XmlContentIterator {
public:
    explicit XmlContentIterator(XmlContentList& list);
    virtual ~XmlContentIterator();

    bool hasMore() const;
    Pointer<XmlContent> next();

private:
    XmlContentList* list;
    XmlContentList::iterator position;
};

class XmlElementIterator {
public:
    explicit XmlElementIterator(XmlContentList& list);
    XmlElementIterator(XmlContentList& list, std::string& name);
    virtual ~XmlElementIterator();

    bool hasMore() const;
    Pointer<XmlElement> next();

private:
    XmlContentList* list;
    XmlContentList::iterator position;
    bool named;
    std::string name;
};

class XmlValueIterator {
public:
    explicit XmlValueIterator(XmlContentList& list);
    virtual ~XmlValueIterator();

    bool hasMore() const;
    std::string next();

private:
    XmlContentList* list;
    XmlContentList::iterator position;
};

class XmlProcessingInstructionIterator {
public:
    explicit XmlProcessingInstructionIterator(XmlContentList& list);
    XmlProcessingInstructionIterator(XmlContentList& list, std::string& name);
    virtual ~XmlProcessingInstructionIterator();

    bool hasMore() const;
    Pointer<XmlProcessingInstruction> next();

private:
    XmlContentList* list;
    XmlContentList::iterator position;
    bool named;
    std::string name;
};

class XmlAttributeIterator {
public:
    explicit XmlAttributeIterator(XmlAttributeList& list);
    virtual ~XmlAttributeIterator();

    bool hasMore() const;
    Pointer<XmlAttribute> next();

private:
    XmlAttributeList* list;
    XmlAttributeList::iterator position;
};

} // namespace vorn
