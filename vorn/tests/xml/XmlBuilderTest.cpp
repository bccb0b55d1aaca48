/*
 * Checks the text XmlBuilder writes: layout with and without formatting, the XML header, which
 * bytes are masked as references, and whether parsing the output gives back the same tree. The
 * build helper wraps an element in a builder, sets the document's formatting and header flags, and
 * returns the written text. The round-trip tests feed that text to XmlParser. RandomTree makes
 * seeded random trees, and each tree's dump must come through build and parse unchanged.
 */
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>

#include "vorn/core/Exception.h"
#include "vorn/tests/xml/XmlTestDump.h"
#include "vorn/xml/XmlBuilder.h"
#include "vorn/xml/XmlParser.h"

namespace vorn {
namespace {

Pointer<XmlElement> element(const std::string& name) {
    return DynamicPointer<XmlElement>(new XmlElement(name));
}

std::string build(Pointer<XmlElement> main, bool formated, bool header = false) {
    XmlBuilder builder(main);
    builder.getDocument()->setFormated(formated);
    builder.getDocument()->setWithHeader(header);
    std::ostringstream out;
    builder.build(out);
    return out.str();
}

// Element a holds the values x and z with the child b between them.
Pointer<XmlElement> mixed() {
    Pointer<XmlElement> a = element("a");
    a->addValue("x");
    a->addElement("b")->addValue("y");
    a->addValue("z");
    return a;
}

TEST(XmlBuilder, FormatedAndUnformatedLayout) {
    // Formatted output puts each value and each child on its own tab-indented line, yet an element
    // with a single value, like b, stays on one line; unformatted output adds no whitespace at
    // all.
    EXPECT_EQ(build(mixed(), true), "<a>\n\tx\n\t<b>y</b>\n\tz\n</a>\n");
    EXPECT_EQ(build(mixed(), false), "<a>x<b>y</b>z</a>");

    Pointer<XmlElement> nestedOne = element("a");
    nestedOne->addElement("b")->addElement("c")->addValue("y");
    EXPECT_EQ(build(nestedOne, true), "<a>\n\t<b>\n\t\t<c>y</c>\n\t</b>\n</a>\n");

    Pointer<XmlElement> n = element("n");
    n->addAttribute("k", "");
    Pointer<XmlElement> emptyValue = n->addElement("e");
    // An empty value gives the open-and-close form, while an element with no content at all
    // self-closes.
    emptyValue->addValue("");
    // The comment text is expected to be written unmasked.
    n->addComment(" a -->\xE4 ");
    n->addProcessingInstruction("p")->addAttribute("q", "\"'");
    EXPECT_EQ(build(n, true),
              "<n k=\"\">\n\t<e></e>\n\t<!-- a -->\xE4 -->\n\t<?p q=\"&quot;&apos;\"?>\n</n>\n");
    EXPECT_EQ(build(n, false), "<n k=\"\"><e></e><!-- a -->\xE4 --><?p q=\"&quot;&apos;\"?></n>");
    EXPECT_EQ(build(element("n"), true), "<n/>\n");
    EXPECT_EQ(build(element("n"), false), "<n/>");

    Pointer<XmlElement> twoValues = element("v");
    twoValues->addValue("1");
    twoValues->addValue("2");
    EXPECT_EQ(build(twoValues, true), "<v>\n\t1\n\t2\n</v>\n");
}

TEST(XmlBuilder, Header) {
    const std::string header = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>";
    EXPECT_EQ(build(element("a"), true, true), header + "\n<a/>\n");
    EXPECT_EQ(build(element("a"), false, true), header + "<a/>");

    XmlBuilder builder(element("a"));
    Pointer<XmlDocument> document = builder.getDocument();
    document->setWithHeader(true);
    // Version 11 is written as "1.1", the encoding is masked like any attribute value, and
    // standalone becomes "no".
    document->setXmlVersion(11);
    document->setStandAlone(false);
    document->setEncoding("a&b");
    std::ostringstream out;
    builder.build(out);
    EXPECT_EQ(out.str(), "<?xml version=\"1.1\" encoding=\"a&amp;b\" standalone=\"no\"?><a/>");
}

TEST(XmlBuilder, DocumentLevelItemsAreNotIndented) {
    XmlParser parser;
    // Comments and instructions outside the main element stay at column zero, each on its own
    // line.
    std::istringstream in("<!--c-->\n<?p?>\n<a><b/></a>\n<!--d-->");
    XmlBuilder builder(parser.parse(in));
    builder.getDocument()->setFormated(true);
    std::ostringstream out;
    builder.build(out);
    EXPECT_EQ(out.str(), "<!--c-->\n<?p?>\n<a>\n\t<b/>\n</a>\n<!--d-->\n");
    // Building again writes the same text.
    std::ostringstream again;
    builder.build(again);
    EXPECT_EQ(again.str(), out.str());
}

TEST(XmlBuilder, MasksTheEntityTableAndLineEnds) {
    XmlBuilder builder(element("a"));
    std::string all =
        "\x22\x26\x27\x3C\x3E\x80\x9F\xC4\xC9\xCB\xCF\xD3\xD6\xDC\xDF\xE4\xE9\xEB\xEF\xF3\xF6\xFC\xFF";
    const std::string before = all;
    // maskValue returns the masked text and leaves its argument as it was.
    EXPECT_EQ(builder.maskValue(all),
              "&quot;&amp;&apos;&lt;&gt;&#8364;&#376;&#196;&#201;&#203;&#207;&#211;&#214;&#220;"
              "&#223;&#228;&#233;&#235;&#239;&#243;&#246;&#252;&#255;");
    EXPECT_EQ(all, before);
    std::string controls = "a\nb\rc\td";
    // Line feed, carriage return and tab become numeric references, so they come through parsing
    // unchanged.
    EXPECT_EQ(builder.maskValue(controls), "a&#10;b&#13;c&#9;d");
    // Every other byte is written raw, those from 0x80 up outside the table included.
    for (int byte = 0; byte < 256; ++byte) {
        std::string one(1, static_cast<char>(byte));
        // A byte counts as masked when it is in the table or is one of the three control
        // characters above.
        bool masked = before.find(one) != std::string::npos || byte == '\n' || byte == '\r' || byte == '\t';
        EXPECT_EQ(builder.maskValue(one) == one, !masked) << byte;
    }

    Pointer<XmlElement> a = element("a");
    a->addAttribute("v", "1\n2\t\xFC");
    a->addValue("a\nb \xE0\x84\xFE\xFF");
    // Formatting adds only the final newline, because the element holds a single value and no
    // children.
    EXPECT_EQ(build(a, false), "<a v=\"1&#10;2&#9;&#252;\">a&#10;b \xE0\x84\xFE&#255;</a>");
    EXPECT_EQ(build(a, true), "<a v=\"1&#10;2&#9;&#252;\">a&#10;b \xE0\x84\xFE&#255;</a>\n");
}

TEST(XmlBuilder, EveryByteIsReadBackAsItself) {
    std::string bytes;
    // All 256 byte values are included, NUL among them, in both the attribute and the element
    // text.
    for (int byte = 0; byte <= 0xFF; ++byte) {
        bytes += static_cast<char>(byte);
    }
    Pointer<XmlElement> a = element("a");
    a->addAttribute("v", bytes);
    a->addElement("b")->addValue(bytes);
    for (bool formated : {false, true}) {
        std::string text = build(a, formated);
        std::istringstream in(text);
        XmlParser parser;
        Pointer<XmlElement> read = parser.parse(in)->getMainElement();
        EXPECT_EQ(read->getAttribute("v")->value(), bytes) << formated;
        EXPECT_EQ(read->getElement("b")->getFirstValue(), bytes) << formated;
    }
}

TEST(XmlBuilder, NullDocumentThrows) {
    // Braces make this a variable; with parentheses the line would declare a function.
    XmlBuilder builder{Pointer<XmlDocument>()};
    std::ostringstream out;
    EXPECT_THROW(builder.build(out), NullPointerException);
}

// Random trees: letter-first alphanumeric names, non-empty values of the bytes 01-FF without blanks
// or TABs at either end and never two side by side, attribute values of any bytes 01-FF.
class RandomTree {
public:
    // A fixed seed gives the same trees on every run, so a failure can be repeated.
    explicit RandomTree(unsigned int seed) : random(seed) {}

    Pointer<XmlElement> make(int depth) {
        Pointer<XmlElement> e = element(name());
        int attributes = pick(0, 3);
        for (int i = 0; i < attributes; ++i) {
            // The "k" and index prefix keeps attribute names unique within one element; values may
            // be empty.
            e->addAttribute("k" + std::to_string(i) + name(), bytes(pick(0, 6)));
        }
        // At depth 0 an element gets at most one item, and it is kept only if it is a value, since
        // no child can be made there.
        int items = depth > 0 ? pick(0, 4) : pick(0, 1);
        bool lastWasValue = false;
        for (int i = 0; i < items; ++i) {
            // A value is added only after a non-value. When a value would come second, a child is
            // added instead, or nothing at depth 0.
            if (!lastWasValue && pick(0, 1) == 0) {
                e->addValue(value());
                lastWasValue = true;
            } else if (depth > 0) {
                e->addElement(make(depth - 1));
                lastWasValue = false;
            }
        }
        return e;
    }

private:
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }

    std::string name() {
        static const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
        std::string text(1, letters[pick(0, 51)]);
        for (int i = pick(0, 4); i > 0; --i) {
            // Letters and digits together make 62 characters, indexed 0 to 61.
            text += (letters + "0123456789")[pick(0, 61)];
        }
        return text;
    }

    std::string bytes(int length) {
        std::string text;
        for (int i = 0; i < length; ++i) {
            // Bytes run from 1 to 255, so NUL never appears.
            text += static_cast<char>(pick(1, 255));
        }
        return text;
    }

    std::string value() {
        std::string text;
        do {
            text = bytes(pick(1, 8));
        } while (isBlank(text.front()) || isBlank(text.back()));
        return text;
    }

    static bool isBlank(char c) { return c == ' ' || c == '\t'; }

    std::mt19937 random;
};

TEST(XmlBuilder, RandomTreesSurviveBuildAndParse) {
    RandomTree trees(4711);
    XmlParser parser;
    for (int i = 0; i < 300; ++i) {
        Pointer<XmlElement> tree = trees.make(4);
        const std::string expected = test::dumpElement(tree);
        for (bool formated : {false, true}) {
            // The header is written for every other tree, so both forms are covered.
            std::string text = build(tree, formated, i % 2 == 0);
            std::istringstream in(text);
            EXPECT_EQ(test::dumpElement(parser.parse(in)->getMainElement()), expected) << test::quote(text);
        }
    }
}

} // namespace
} // namespace vorn
