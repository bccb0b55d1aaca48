/*
 * Checks XmlParser against a table of inputs, each mapped either to the compact dump of its main
 * element or to the error message with its position. Further tests cover the flag that keeps white
 * space in values, content and the header at document level, the stream's state after a parse,
 * truncated and failing input, the nesting bound and the values exceptions carry. parseToText
 * turns every parser error into text, so one string comparison covers both outcomes; errors of
 * other types pass through it. Positions in messages are the line and the column of the last
 * character read, counted from 1, with column 0 before any character.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>

#include "vorn/tests/xml/XmlTestDump.h"
#include "vorn/xml/XmlBuilder.h"
#include "vorn/xml/XmlParser.h"

namespace vorn {
namespace {

// The main element's dump, or the exception's message.
std::string parseToText(const std::string& input, bool skip = true) {
    // A fresh parser for each call, so the flag set here affects only this input.
    XmlParser parser;
    parser.setSkipWhiteSpacesAtValue(skip);
    std::istringstream stream(input);
    try {
        return test::dumpElement(parser.parse(stream)->getMainElement());
    } catch (const XmlParserException& e) {
        // getMessage includes the position suffix, which is why the table entries append it to the
        // constants.
        return e.getMessage();
    }
}

struct ParseCase {
    std::string input;
    std::string expected;
};

// gtest prints parameters through this overload; quoting keeps control bytes and non-ASCII input
// readable in failure output.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << test::quote(c.input); }

class XmlParserTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(XmlParserTable, ParsesOrReportsTheError) {
    EXPECT_EQ(parseToText(GetParam().input), GetParam().expected) << test::quote(GetParam().input);
}

// Message prefixes; the table appends the position in parentheses, preceded by the character or
// name for the errors that carry one.
const std::string kMissing = "Xml-error: No mainelement found.";
const std::string kSecond = "Xml-error: A second mainelement found.";
const std::string kWrongEnd = "Xml-error: Wrong name of endtag.";
const std::string kNotUnique = "Xml-error: The name is not unique.";
const std::string kExpected = "Xml-error: Specific character expected.";
const std::string kInvalidChar = "Xml-error: Invalid character found.";
const std::string kInvalidMask = "Xml-error: Invalid mask found.";
const std::string kEnd = "Xml-error: The stream ended unexpected.";

// The dialect is narrower than full XML. Names take no '_', '-', '.', ':', leading digit or
// non-ASCII byte, and "<!" must open a comment, so DOCTYPE and CDATA fail. The five lowercase
// named references and decimal or lowercase-x hex references are read, while &LT; and &nbsp; are
// rejected. Text is trimmed and split at line breaks into separate values. Attribute values must
// be quoted and keep their line breaks, and text after the main element with no line break ends
// unexpectedly.
INSTANTIATE_TEST_SUITE_P(
    Dialect, XmlParserTable,
    ::testing::Values(
        // Documents without a main element.
        ParseCase{"", kMissing + " (1, 0)"}, ParseCase{" \t\r\n ", kMissing + " (2, 1)"},
        ParseCase{"<!--c-->\n<?p?>", kMissing + " (2, 5)"},
        // Structure.
        ParseCase{"<a/>", "a"}, ParseCase{"<a></a >", "a"}, ParseCase{"<Set><Loco/></Set>\r", "Set[Loco]"},
        ParseCase{"<a/><b/>", kSecond + " (1, 6)"}, ParseCase{"<a></b>", kWrongEnd + " (1, 7)"},
        ParseCase{"<a/></a>", kWrongEnd + " (1, 8)"}, ParseCase{"<a>x<b/>y</a>", "a[\"x\" b \"y\"]"},
        ParseCase{"<a><!-- c -\xE4 --><?p k='v'?><?xml v='1'?></a>",
                  "a[!\" c -\\xE4 \" ?p{k=\"v\"} ?xml{v=\"1\"}]"},
        ParseCase{"<a><b><c/></b><b/></a>", "a[b[c] b]"},
        // Names.
        ParseCase{"< a/>", kInvalidChar + " (1, 2)"}, ParseCase{"<a></ a>", kInvalidChar + " (1, 6)"},
        ParseCase{"<a / >", kExpected + " ('>', 1, 5)"}, ParseCase{"<1/>", kInvalidChar + " (1, 2)"},
        ParseCase{"<a_b/>", kInvalidChar + " (1, 3)"}, ParseCase{"<a-b/>", kInvalidChar + " (1, 3)"},
        ParseCase{"<a.b/>", kInvalidChar + " (1, 3)"}, ParseCase{"<a:b/>", kInvalidChar + " (1, 3)"},
        ParseCase{"<\xE4/>", kInvalidChar + " (1, 2)"}, ParseCase{"<?x-y?><a/>", kInvalidChar + " (1, 4)"},
        // Attributes.
        ParseCase{"<a x = '1'y=\"2\" />", "a{x=\"1\",y=\"2\"}"},
        ParseCase{"<a x=\"'&quot;<>\" y='\"&apos;'/>", "a{x=\"'\\x22<>\",y=\"\\x22'\"}"},
        ParseCase{"<a x=\" l1\nl2 \"/>", "a{x=\" l1\\x0Al2 \"}"}, ParseCase{"<a x=''/>", "a{x=\"\"}"},
        ParseCase{"<a x=\"l1\nl2\" y=\"2\" y=\"3\"/>", kNotUnique + " ('y', 2, 16)"},
        ParseCase{"<a x=1/>", kInvalidChar + " (1, 6)"}, ParseCase{"<a x\"1\"/>", kExpected + " ('=', 1, 5)"},
        ParseCase{"<a x='1'\n  y/>", kExpected + " ('=', 2, 4)"},
        ParseCase{"<a -/>", kInvalidChar + " (1, 4)"},
        ParseCase{"<?p text?><a/>", kExpected + " ('=', 1, 9)"},
        ParseCase{"<?p k='v'><a/>", kExpected + " ('?', 1, 10)"},
        // Comments, document type declarations, CDATA.
        ParseCase{"<!DOCTYPE a>", kExpected + " ('-', 1, 3)"},
        ParseCase{"<![CDATA[x]]>", kExpected + " ('-', 1, 3)"},
        ParseCase{"<a><!-- x -- y --></a>", kExpected + " ('>', 1, 13)"},
        // Entity references.
        ParseCase{"<a>&lt;&amp;&#228;&#8364;</a>", "a[\"<&\\xE4\\x80\"]"},
        ParseCase{
            "<a>&gt;&quot;&apos;&#196;&#214;&#220;&#246;&#252;&#223;&#201;&#203;&#207;&#211;&#376;"
            "&#233;&#235;&#239;&#243;&#255;</a>",
            "a[\">\\x22'\\xC4\\xD6\\xDC\\xF6\\xFC\\xDF\\xC9\\xCB\\xCF\\xD3\\x9F\\xE9\\xEB\\xEF\\xF3\\xFF\"]"},
        ParseCase{"<a>&#x41;&#x4a;&#x4A;&#65;&#065;&#x0;&#255;&#xff;</a>", "a[\"AJJAA\\x00\\xFF\\xFF\"]"},
        ParseCase{"<a>x&#10;y&#13;&#9;z</a>", "a[\"x\\x0Ay\\x0D\\x09z\"]"},
        ParseCase{"<a>&#128;&#x9F;</a>", "a[\"\\x80\\x9F\"]"},
        ParseCase{"<a>&#256;</a>", kInvalidMask + " (1, 9)"},
        ParseCase{"<a>&LT;</a>", kInvalidMask + " (1, 7)"},
        ParseCase{"<a>&#x100;</a>", kInvalidMask + " (1, 10)"},
        ParseCase{"<a>&#X41;</a>", kInvalidMask + " (1, 9)"},
        ParseCase{"<a>&#x20AC;</a>", kInvalidMask + " (1, 11)"},
        ParseCase{"<a>&#;</a>", kInvalidMask + " (1, 6)"}, ParseCase{"<a>&#x;</a>", kInvalidMask + " (1, 7)"},
        ParseCase{"<a>&#-1;</a>", kInvalidMask + " (1, 8)"},
        ParseCase{"<a>&#99999999999999999999;</a>", kInvalidMask + " (1, 26)"},
        ParseCase{"<a>&l t\n;</a>", kInvalidMask + " (2, 1)"},
        ParseCase{"<a x='&nbsp;'/>", kInvalidMask + " (1, 12)"}, ParseCase{"<a>&amp", kEnd + " (1, 7)"},
        // Values.
        ParseCase{"<a>  two words  </a>", "a[\"two words\"]"}, ParseCase{"<a>\tw\t</a>", "a[\"w\"]"},
        ParseCase{"<a>\n\tl1\n\tl2 \n</a>", "a[\"l1\" \"l2\"]"}, ParseCase{"<a>x\r\ny</a>", "a[\"x\" \"y\"]"},
        ParseCase{"<a>>\xE0\x84&lt;</a>", "a[\">\\xE0\\x84<\"]"},
        // Unexpected ends.
        ParseCase{"<a>", kEnd + " (1, 3)"}, ParseCase{"<a", kEnd + " (1, 2)"},
        ParseCase{"<a x='1", kEnd + " (1, 7)"}, ParseCase{"<a><b></b>", kEnd + " (1, 10)"},
        ParseCase{"<a/>x", kEnd + " (1, 5)"}, ParseCase{"<a/>\n<", kEnd + " (2, 1)"}));

TEST(XmlParser, SkipFlagClearKeepsTheWhiteSpaceAroundValues) {
    // With the flag cleared, white space around text is kept, but text is still split before each
    // line break. The break stays at the start of the following value, and white space alone still
    // yields no value.
    EXPECT_EQ(parseToText("<a>  two words  </a>", false), "a[\"  two words  \"]");
    EXPECT_EQ(parseToText("<a>\tw\t</a>", false), "a[\"\\x09w\\x09\"]");
    EXPECT_EQ(parseToText("<a>\n\tl1\n\tl2 \n</a>", false), "a[\"\\x0A\\x09l1\" \"\\x0A\\x09l2 \"]");
    EXPECT_EQ(parseToText("<a> \n </a>", false), "a");
}

TEST(XmlParser, DocumentLevelContentAndHeader) {
    XmlParser parser;
    // Text, a comment and a header come before the main element, and an instruction and text come
    // after it, all at document level.
    std::istringstream stream("t1\n<!--c--><?xml version=\"1.1\" encoding=\"x&amp;y\" standalone=\" No \"?>"
                              "\n<a/>\n<?p?>t2\n");
    Pointer<XmlDocument> document = parser.parse(stream);
    EXPECT_EQ(document->getMainElement()->getName(), "a");
    EXPECT_TRUE(document->getWithHeader());
    // Version "1.1" is stored as 11 and the encoding has its reference decoded. The standalone
    // value " No ", padded and capitalised, still reads as false.
    EXPECT_EQ(document->getXmlVersion(), 11u);
    EXPECT_EQ(document->getEncoding(), "x&y");
    EXPECT_FALSE(document->getStandAlone());
    std::ostringstream out;
    // With the header switched off, the builder writes the document-level items and the main
    // element in their original order, and the line breaks between them do not reappear.
    document->setWithHeader(false);
    XmlBuilder(document).build(out);
    EXPECT_EQ(out.str(), "t1<!--c--><a/><?p?>t2");

    // A header after the main element counts as well, and a missing one leaves the defaults.
    std::istringstream late("<a/><?xml version='1.0' standalone='yes'?>");
    // A header found after the main element still sets the document's values.
    document = parser.parse(late);
    EXPECT_TRUE(document->getWithHeader());
    EXPECT_EQ(document->getXmlVersion(), 10u);
    std::istringstream none("<a/>");
    document = parser.parse(none);
    EXPECT_FALSE(document->getWithHeader());
    EXPECT_EQ(document->getEncoding(), "ISO-8859-1");

    std::istringstream badVersion("<?xml version='x'?><a/>");
    // A version that cannot be converted is reported as DataConverterException.
    EXPECT_THROW(parser.parse(badVersion), DataConverterException);
}

TEST(XmlParser, ParseLeavesTheStreamAtItsEndAndIsReusable) {
    XmlParser parser;
    std::istringstream first("<a/>");
    Pointer<XmlDocument> one = parser.parse(first);
    // A parse reads to end of file and leaves eofbit in the stream's exception mask, so any later
    // read from that stream throws std::ios_base::failure rather than an XML error.
    EXPECT_TRUE(first.eof());
    EXPECT_TRUE(first.exceptions() & std::ios_base::eofbit);
    // Nothing more can be read from that stream.
    EXPECT_THROW(parser.parse(first), std::ios_base::failure);

    std::istringstream second("<b/>");
    // The same parser then reads another stream, and the first document is unaffected.
    Pointer<XmlDocument> two = parser.parse(second);
    EXPECT_EQ(one->getMainElement()->getName(), "a");
    EXPECT_EQ(two->getMainElement()->getName(), "b");
}

// An element with every kind of item, cut after each of its characters.
TEST(XmlParser, EveryPrefixEndsUnexpectedly) {
    // The full input covers both quote styles, references in an attribute and in text, a comment,
    // an instruction, an empty child, and trailing text with a line break.
    const std::string full = "<a x=\"1\" y='&lt;'>t&amp;u<!--c--><?p k=\"v\"?><b/>z\n</a>";
    ASSERT_EQ(parseToText(full), "a{x=\"1\",y=\"<\"}[\"t&u\" !\"c\" ?p{k=\"v\"} b \"z\"]");
    XmlParser parser;
    // Each proper prefix is tried, from empty up to one character short. The empty one has no main
    // element and every other one must report an unexpected end; any other exception fails the
    // test by escaping.
    for (std::size_t length = 0; length < full.size(); ++length) {
        std::istringstream stream(full.substr(0, length));
        try {
            parser.parse(stream);
            ADD_FAILURE() << "no error for " << full.substr(0, length);
        } catch (const XmlUnexpectedEndException&) {
            EXPECT_NE(length, 0u);
        } catch (const XmlMainElementMissingException&) {
            EXPECT_EQ(length, 0u);
        }
    }
}

// Delivers its text, then fails as a broken connection does: the stream goes bad, no end of file.
class FailingBuffer : public std::streambuf {
public:
    // The get area points into the buffer's own copy of the text, so the data lives as long as the
    // buffer. Once it is consumed, the next read reaches underflow.
    explicit FailingBuffer(const std::string& content) : text(content) {
        setg(this->text.data(), this->text.data(), this->text.data() + this->text.size());
    }

protected:
    // The istream catches this exception and sets badbit. The test expects the parser to report an
    // unexpected end, even for empty text, where a clean end would mean a missing main element.
    int_type underflow() override { throw std::runtime_error("connection lost"); }

private:
    std::string text;
};

TEST(XmlParser, StreamThatFailsWithoutEndingEndsTheParse) {
    // Each text gets a new buffer, stream and parser, so no state carries over between cases.
    for (const std::string text : {"<a>", "<a/>", ""}) {
        FailingBuffer buffer(text);
        std::istream stream(&buffer);
        XmlParser parser;
        EXPECT_THROW(parser.parse(stream), XmlUnexpectedEndException) << text;
        EXPECT_TRUE(stream.bad());
    }
    // A stream that has failed before.
    std::istringstream failed("<a/>");
    // failbit is set before parsing starts, so the first read already fails.
    failed.setstate(std::ios_base::failbit);
    XmlParser parser;
    EXPECT_THROW(parser.parse(failed), XmlUnexpectedEndException);
}

std::string nested(int levels) {
    std::string text;
    for (int i = 0; i < levels; ++i) {
        text += "<a>";
    }
    for (int i = 0; i < levels; ++i) {
        text += "</a>";
    }
    return text;
}

TEST(XmlParser, NestingIsBounded) {
    XmlParser parser;
    std::istringstream deepest(nested(XmlParser::MAX_DEPTH));
    // One level more fails at column 770: the first 256 start tags fill columns 1 to 768, the
    // 257th '<' is column 769 and its name is column 770.
    EXPECT_FALSE(parser.parse(deepest)->getMainElement().isNull());
    // The start tag of level 257 fails at its name.
    EXPECT_EQ(parseToText(nested(XmlParser::MAX_DEPTH + 1)), kInvalidChar + " (1, 770)");
    // Without the bound this exhausts the stack.
    std::istringstream hostile(nested(100000));
    // The deep input fails with the same error once the bound is passed, long before its end.
    EXPECT_THROW(parser.parse(hostile), XmlInvalidCharacterException);
}

TEST(XmlParser, ExceptionsCarryTheirValues) {
    XmlParser parser;
    std::istringstream duplicate("<a\n y='1' y='2'/>");
    try {
        parser.parse(duplicate);
        FAIL();
    } catch (const XmlNameNotUniqueParserException& e) {
        EXPECT_EQ(e.getName(), "y");
        EXPECT_EQ(e.getLine(), 2);
        EXPECT_EQ(e.getPos(), 13);
        EXPECT_STREQ(e.what(), (kNotUnique + " ('y', 2, 13)").c_str());
    }
    std::istringstream comment("<!x");
    try {
        parser.parse(comment);
        FAIL();
    } catch (const XmlSpecificCharacterExpectedException& e) {
        // After "<!" only '-' is accepted, and the exception names that character.
        EXPECT_EQ(e.getCharacter(), '-');
    }
}

} // namespace
} // namespace vorn
