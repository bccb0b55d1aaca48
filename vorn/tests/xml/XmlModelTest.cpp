/*
 * Exercises the XML object model directly, with no parsing: lookups of children by name, attribute
 * order and uniqueness, the order and counts of mixed content, how iterators behave while an
 * element keeps growing, replaceContent, and the defaults of XmlDocument. Elements are built
 * through the element helper so every check can compare Pointers by identity. The names helper
 * turns any element iterator into the list of names it yields. Each test builds its own tree, so
 * no state is shared between tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vorn/core/Exception.h"
#include "vorn/tests/xml/XmlTestDump.h"
#include "vorn/xml/XmlDocument.h"
#include "vorn/xml/XmlElement.h"
#include "vorn/xml/XmlException.h"

namespace vorn {
namespace {

Pointer<XmlElement> element(const std::string& name) {
    return DynamicPointer<XmlElement>(new XmlElement(name));
}

// Takes the iterator by value, so draining it here leaves the caller's iterator where it was.
std::vector<std::string> names(XmlElementIterator it) {
    std::vector<std::string> result;
    while (it.hasMore()) {
        result.push_back(it.next()->getName());
    }
    return result;
}

// Elements and processing instructions are looked up separately, so "B" names one of each without
// a clash. A lookup is case-sensitive and returns null when nothing matches; it throws when two
// children of that kind share the name.
TEST(XmlModel, LookupByNameFindsTheOneChildAndNamesADuplicate) {
    Pointer<XmlElement> parent = element("p");
    Pointer<XmlElement> first = parent->addElement("A");
    Pointer<XmlElement> b = parent->addElement("B");
    Pointer<XmlElement> third = parent->addElement("A");
    Pointer<XmlProcessingInstruction> pi = parent->addProcessingInstruction("B");

    EXPECT_TRUE(parent->getElement("B") == b);
    EXPECT_TRUE(parent->getProcessingInstruction("B") == pi);
    EXPECT_TRUE(parent->getElement("C").isNull());
    EXPECT_TRUE(parent->getElement("b").isNull());
    EXPECT_TRUE(parent->getProcessingInstruction("A").isNull());
    try {
        parent->getElement("A");
        FAIL();
    } catch (const XmlNameNotUniqueException& e) {
        EXPECT_EQ(e.getName(), "A");
        EXPECT_STREQ(e.what(), "Xml-error: The name is not unique.");
    }
    // A second instruction named "B" makes that lookup ambiguous, while the element named "B" is
    // still unique.
    parent->addProcessingInstruction("B");
    EXPECT_THROW(parent->getProcessingInstruction("B"), XmlNameNotUniqueException);

    // A filtered iterator yields only the matching elements, in the order they were added, and
    // past the end next returns null instead of throwing.
    XmlElementIterator named = parent->getElementIterator("A");
    ASSERT_TRUE(named.hasMore());
    EXPECT_TRUE(named.next() == first);
    ASSERT_TRUE(named.hasMore());
    EXPECT_TRUE(named.next() == third);
    EXPECT_FALSE(named.hasMore());
    EXPECT_TRUE(named.next().isNull());
    EXPECT_EQ(names(parent->getElementIterator()), (std::vector<std::string>{"A", "B", "A"}));
}

TEST(XmlModel, AttributesKeepTheirOrderAndUniqueNames) {
    XmlElement tag("Loco");
    EXPECT_TRUE(tag.getAttribute("Id").isNull());
    tag.addAttribute("Type", "mm");
    tag.addAttribute("Id", "1");
    tag.addAttribute(DynamicPointer<XmlAttribute>(new XmlAttribute("Address", "3")));
    // A duplicate name throws and keeps the earlier attribute, so Id is still "1" and the count
    // stays at three.
    try {
        tag.addAttribute("Id", "2");
        FAIL();
    } catch (const XmlNameNotUniqueException& e) {
        EXPECT_EQ(e.getName(), "Id");
    }
    EXPECT_EQ(tag.getAttribute("Id")->getValue(), "1");
    EXPECT_EQ(tag.getAttributeCount(), 3u);
    EXPECT_TRUE(tag.getAttribute("id").isNull());
    // The dump shows insertion order, not sorted order: Type, Id, Address.
    EXPECT_EQ(test::dumpTag(tag), "Loco{Type=\"mm\",Id=\"1\",Address=\"3\"}");
    // A null attribute is rejected before anything is stored, which the unchanged count confirms.
    EXPECT_THROW(tag.addAttribute(Pointer<XmlAttribute>()), NullPointerException);
    EXPECT_EQ(tag.getAttributeCount(), 3u);
}

TEST(XmlModel, ContentKeepsDocumentOrderAndCounts) {
    Pointer<XmlElement> e = element("e");
    // On an empty element the first value is the empty string and the first element is null;
    // neither call throws.
    EXPECT_EQ(e->getFirstValue(), "");
    EXPECT_TRUE(e->getFirstElement().isNull());
    e->addValue("one");
    Pointer<XmlElement> child = e->addElement("c");
    e->addComment("note");
    e->addProcessingInstruction("p");
    e->addValue("two");

    std::vector<int> kinds;
    for (XmlContentIterator it = e->getContentIterator(); it.hasMore();) {
        kinds.push_back(it.next()->getContentType());
    }
    // With the type numbers the dump uses (1 value, 2 element, 3 processing instruction, 4
    // comment), this is the insertion order: value, element, comment, instruction, value.
    EXPECT_EQ(kinds, (std::vector<int>{1, 2, 4, 3, 1}));
    // The total counts every kind of item, and the per-kind counts add up to it: 2 + 1 + 1 + 1 =
    // 5.
    EXPECT_EQ(e->getContentCount(), 5u);
    EXPECT_EQ(e->getValueCount(), 2u);
    EXPECT_EQ(e->getElementCount(), 1u);
    EXPECT_EQ(e->getCommentCount(), 1u);
    EXPECT_EQ(e->getProcessingInstructionCount(), 1u);
    EXPECT_EQ(e->getFirstValue(), "one");
    EXPECT_TRUE(e->getFirstElement() == child);
    XmlValueIterator values = e->getValueIterator();
    EXPECT_EQ(values.next(), "one");
    EXPECT_EQ(values.next(), "two");
    EXPECT_FALSE(values.hasMore());
    EXPECT_FALSE(e->isRoot());

    // Null children are rejected with NullPointerException and leave the content untouched.
    EXPECT_THROW(e->addElement(Pointer<XmlElement>()), NullPointerException);
    EXPECT_THROW(e->addProcessingInstruction(Pointer<XmlProcessingInstruction>()), NullPointerException);
    EXPECT_EQ(e->getContentCount(), 5u);
}

TEST(XmlModel, IteratorsReadTheLiveList) {
    Pointer<XmlElement> e = element("e");
    XmlContentIterator onEmpty = e->getContentIterator();
    XmlElementIterator elementsOnEmpty = e->getElementIterator();
    e->addElement("a");
    e->addValue("v");
    e->addElement("b");
    // Made on an empty element: nothing, ever.
    EXPECT_FALSE(onEmpty.hasMore());
    EXPECT_FALSE(elementsOnEmpty.hasMore());

    // This iterator is made after three items exist, yet it still sees "c", which is added after
    // its first step. It reads the element's live list rather than a snapshot.
    XmlElementIterator running = e->getElementIterator();
    // The copy takes the iterator's position at this moment and then advances independently of the
    // original.
    XmlElementIterator copy = running;
    EXPECT_EQ(running.next()->getName(), "a");
    e->addElement("c");
    EXPECT_EQ(running.next()->getName(), "b");
    EXPECT_EQ(running.next()->getName(), "c");
    EXPECT_FALSE(running.hasMore());
    // Exhausted stays exhausted.
    e->addElement("d");
    EXPECT_FALSE(running.hasMore());
    EXPECT_TRUE(running.next().isNull());
    // A copy moves on its own.
    EXPECT_EQ(names(copy), (std::vector<std::string>{"a", "b", "c", "d"}));

    // A filtered iterator that found no match stays at the end as well.
    XmlProcessingInstructionIterator none = e->getProcessingInstructionIterator("x");
    e->addProcessingInstruction("x");
    EXPECT_FALSE(none.hasMore());
    // A new iterator made after the add finds the instruction.
    XmlProcessingInstructionIterator some = e->getProcessingInstructionIterator("x");
    ASSERT_TRUE(some.hasMore());
    EXPECT_EQ(some.next()->getName(), "x");
}

// replaceContent keeps the receiver's name and attributes and drops its old content. It takes over
// the other element's items as the same objects, while each element keeps its own list.
TEST(XmlModel, ReplaceContentSharesTheChildren) {
    Pointer<XmlElement> cfg = element("Cfg");
    cfg->addAttribute("Id", "7");
    cfg->addElement("Old");
    Pointer<XmlElement> other = element("New");
    Pointer<XmlElement> port = other->addElement("Port");
    other->addValue("v");
    other->addComment("c");
    other->addProcessingInstruction("p");

    cfg->replaceContent(other);
    EXPECT_EQ(cfg->getName(), "Cfg");
    EXPECT_EQ(cfg->getAttribute("Id")->getValue(), "7");
    EXPECT_TRUE(cfg->getElement("Old").isNull());
    EXPECT_TRUE(cfg->getElement("Port") == port);
    EXPECT_TRUE(cfg->getProcessingInstruction("p") == other->getProcessingInstruction("p"));
    EXPECT_EQ(cfg->getContentCount(), 4u);
    EXPECT_EQ(cfg->getElementCount(), 1u);
    EXPECT_EQ(cfg->getValueCount(), 1u);
    EXPECT_EQ(cfg->getCommentCount(), 1u);
    EXPECT_EQ(cfg->getProcessingInstructionCount(), 1u);
    EXPECT_EQ(test::dumpElement(cfg), "Cfg{Id=\"7\"}[Port \"v\" !\"c\" ?p]");
    // The other element is not changed, and appending to one does not append to the other.
    cfg->addElement("Extra");
    EXPECT_EQ(other->getContentCount(), 4u);

    // Replacing the content with itself leaves all five items in place.
    cfg->replaceContent(cfg);
    EXPECT_EQ(cfg->getContentCount(), 5u);
    // A null source throws before the old content is dropped, so the count is still five.
    EXPECT_THROW(cfg->replaceContent(Pointer<XmlElement>()), NullPointerException);
    EXPECT_EQ(cfg->getContentCount(), 5u);
}

TEST(XmlModel, DocumentDefaultsAndMainElement) {
    XmlDocument empty;
    EXPECT_TRUE(empty.getMainElement().isNull());
    EXPECT_FALSE(empty.getFormated());
    EXPECT_FALSE(empty.getWithHeader());
    // The default version 1.0 reads as 10, just as 1.1 set below reads as 11.
    EXPECT_EQ(empty.getXmlVersion(), 10u);
    EXPECT_EQ(empty.getEncoding(), "ISO-8859-1");
    EXPECT_TRUE(empty.getStandAlone());

    Pointer<XmlElement> main = element("Main");
    XmlDocument document(main);
    EXPECT_TRUE(document.getMainElement() == main);
    EXPECT_FALSE(document.getFormated());
    EXPECT_EQ(document.getXmlVersion(), 10u);
    // A document built around an element needs one; a null pointer throws.
    EXPECT_THROW(XmlDocument(Pointer<XmlElement>()), NullPointerException);

    document.setFormated(true);
    document.setWithHeader(true);
    document.setXmlVersion(11);
    document.setEncoding("x");
    document.setStandAlone(false);
    EXPECT_TRUE(document.getFormated());
    EXPECT_TRUE(document.getWithHeader());
    EXPECT_EQ(document.getXmlVersion(), 11u);
    EXPECT_EQ(document.getEncoding(), "x");
    EXPECT_FALSE(document.getStandAlone());
}

} // namespace
} // namespace vorn
