/*
 * Checks XmlConfig, which stores named values as child elements of one element through set, and
 * reads them back through update. update returns true only when the name is found and the target's
 * value changes. roundTrip writes that element formatted and parses it back, so each test sees
 * both the written text and what reading it returns. A Configuration such as Port nests by
 * building its own element in toXml and reading an element in update.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "vorn/core/Exception.h"
#include "vorn/xml/XmlBuilder.h"
#include "vorn/xml/XmlConfig.h"
#include "vorn/xml/XmlException.h"
#include "vorn/xml/XmlParser.h"

namespace vorn {
namespace {

// Builds the configuration's element formatted and parses it back, as a file round trip does.
XmlConfig roundTrip(XmlConfig& config, std::string& text) {
    XmlBuilder builder(config.getXmlElement());
    builder.getDocument()->setFormated(true);
    std::ostringstream out;
    builder.build(out);
    text = out.str();
    std::istringstream in(text);
    XmlParser parser;
    // Wraps the parsed main element, so later updates read what the text holds, not the element
    // that was written.
    return XmlConfig(parser.parse(in)->getMainElement());
}

TEST(XmlConfig, EveryOverloadIsWrittenAndReadBack) {
    XmlConfig config("Cfg");
    config.set("Text", std::string(" a\nb "));
    config.set("Empty", std::string());
    config.set("Unsigned", 4294967295u);
    // The hex form is written as h followed by the digits, which update reads back without a flag.
    config.set("Hex", 255u, true);
    config.set("NoHex", 255u, false);
    // One fixed decimal turns 125 into "12.5"; reading the same text with two decimals gives 1250.
    config.set("Fixed", 125u, 1);
    config.set("Signed", -2147483647 - 1);
    config.set("SignedFixed", -15, 1);
    config.set("One", true, DataConverter::ONE_ZERO);
    config.set("Yes", false, DataConverter::YES_NO);
    config.set("True", true, DataConverter::TRUE_FALSE);
    // Without a format, a bool is written as 1 or 0.
    config.set("Plain", true);

    std::string text;
    XmlConfig read = roundTrip(config, text);
    EXPECT_EQ(text, "<Cfg>\n"
                    "\t<Text> a&#10;b </Text>\n"
                    "\t<Empty></Empty>\n"
                    "\t<Unsigned>4294967295</Unsigned>\n"
                    "\t<Hex>hFF</Hex>\n"
                    "\t<NoHex>255</NoHex>\n"
                    "\t<Fixed>12.5</Fixed>\n"
                    "\t<Signed>-2147483648</Signed>\n"
                    "\t<SignedFixed>-1.5</SignedFixed>\n"
                    "\t<One>1</One>\n"
                    "\t<Yes>no</Yes>\n"
                    "\t<True>true</True>\n"
                    "\t<Plain>1</Plain>\n"
                    "</Cfg>\n");

    std::string textValue = "old";
    EXPECT_TRUE(read.update("Text", textValue));
    EXPECT_EQ(textValue, "a\nb"); // the parser drops the blanks at the ends of element text
    std::string empty = "x";
    EXPECT_TRUE(read.update("Empty", empty));
    EXPECT_EQ(empty, "");
    uint32_t u = 0;
    EXPECT_TRUE(read.update("Unsigned", u));
    EXPECT_EQ(u, 4294967295u);
    EXPECT_TRUE(read.update("Hex", u));
    EXPECT_EQ(u, 255u);
    // The text already equals the 255 that u holds, so update reports no change.
    EXPECT_FALSE(read.update("NoHex", u));
    EXPECT_TRUE(read.update("Fixed", u, 1));
    EXPECT_EQ(u, 125u);
    int32_t s = 0;
    EXPECT_TRUE(read.update("Signed", s));
    EXPECT_EQ(s, -2147483647 - 1);
    EXPECT_TRUE(read.update("SignedFixed", s, 1));
    EXPECT_EQ(s, -15);
    EXPECT_TRUE(read.update("Fixed", s, 2));
    EXPECT_EQ(s, 1250);
    bool b = false;
    EXPECT_TRUE(read.update("One", b));
    EXPECT_TRUE(b);
    EXPECT_TRUE(read.update("Yes", b));
    EXPECT_FALSE(b);
    EXPECT_TRUE(read.update("True", b));
    EXPECT_TRUE(b);
    // The text "1" equals the true already in b, so update returns false.
    EXPECT_FALSE(read.update("Plain", b));
}

TEST(XmlConfig, MissingDuplicateAndBadValues) {
    XmlConfig config("Cfg");
    config.set("Twice", 1u);
    config.set("Twice", 2u);
    config.set("Word", std::string("abc"));
    config.set("Empty", std::string());

    uint32_t value = 7;
    EXPECT_FALSE(config.update("Missing", value));
    // Names match with case, so "twice" is missing and value stays 7.
    EXPECT_FALSE(config.update("twice", value));
    EXPECT_EQ(value, 7u);
    // Two children with the same name make update throw XmlNameNotUniqueException instead of
    // picking one.
    EXPECT_THROW(config.update("Twice", value), XmlNameNotUniqueException);
    // Text that is not a number throws DataConverterException and leaves the target unchanged.
    EXPECT_THROW(config.update("Word", value), DataConverterException);
    EXPECT_EQ(value, 7u);
    bool flag = true;
    EXPECT_THROW(config.update("Empty", flag), DataConverterException);
    EXPECT_TRUE(flag);
    // The empty text reads as 0.
    EXPECT_TRUE(config.update("Empty", value));
    EXPECT_EQ(value, 0u);
    std::string same = "abc";
    EXPECT_FALSE(config.update("Word", same));
    // A child without any value gives the empty text.
    config.getXmlElement()->addElement("Bare");
    std::string bare = "x";
    EXPECT_TRUE(config.update("Bare", bare));
    EXPECT_EQ(bare, "");
}

// A nested configuration object, written under the name its own toXml chooses.
class Port : public Configuration {
public:
    uint32_t number = 0;
    bool updated = false;

    // Marks the call before reading, so the test can tell whether update was called at all.
    void update(Pointer<XmlElement> element) override {
        updated = true;
        XmlConfig(element).update("Number", number);
    }

    // The element's name comes from here, so set(written) places it under "Port".
    Pointer<XmlElement> toXml() override {
        XmlConfig config("Port");
        config.set("Number", number);
        return config.getXmlElement();
    }
};

TEST(XmlConfig, NestedConfigurations) {
    Port written;
    written.number = 4;
    XmlConfig config("Cfg");
    config.set(written);
    std::string text;
    XmlConfig read = roundTrip(config, text);
    EXPECT_EQ(text, "<Cfg>\n\t<Port>\n\t\t<Number>4</Number>\n\t</Port>\n</Cfg>\n");

    Port port;
    read.update("Port", port);
    EXPECT_EQ(port.number, 4u);
    Port untouched;
    // Neither a missing name nor a null element calls Port::update, so updated stays false.
    read.update("Other", untouched);
    read.update(Pointer<XmlElement>(), untouched);
    EXPECT_FALSE(untouched.updated);
    read.update(read.getXmlElement()->getElement("Port"), untouched);
    EXPECT_EQ(untouched.number, 4u);

    // Braces make this a variable; with parentheses the line would declare a function.
    XmlConfig null{Pointer<XmlElement>()};
    uint32_t value = 0;
    // With a null element, both update and set throw NullPointerException.
    EXPECT_THROW(null.update("x", value), NullPointerException);
    EXPECT_THROW(null.set("x", value), NullPointerException);
}

} // namespace
} // namespace vorn
