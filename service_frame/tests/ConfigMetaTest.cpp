/*
 * Tests how ConfigMeta reads its start settings from an argument text or from an element, and how
 * it writes them back. Each case gives the text and the settings, understood flag and user message
 * expected from it. Further tests cover the defaults, a round trip through toXml, and what update
 * and init do after a boolean that does not convert.
 */
#include "service_frame/ConfigMeta.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "vorn/text/DataConverterException.h"
#include "vorn/xml/XmlBuilder.h"

namespace {

// One element as the single line of text that XmlBuilder writes, so that the tests can compare
// whole strings.
std::string toLine(vorn::Pointer<vorn::XmlElement> element) {
    std::ostringstream stream;
    vorn::XmlBuilder(element).build(stream);
    return stream.str();
}

TEST(ConfigMetaTest, ArgumentTextGivesTheSettings) {
    struct Case {
        const char* argument;
        const char* language;
        bool xmlMessages;
        const char* configFileName;
        bool consoleInput;
        bool understood;
        // Empty when every attribute converted.
        const char* notUnderstood; // what the user is told of an attribute that did not convert
    };
    // The first cases show how values are read. " de " is trimmed and upper-cased to DE, and the
    // unknown 'fr' falls back to EN. Booleans accept '1', 'yes' and 'TRUE', and ConfigFileName
    // keeps its spaces. A wrong root name, a lower-case name, text that is not XML, an empty text
    // and a flag all leave every default and mark the argument not understood.
    const Case cases[] = {
        {"<Meta LanguageCode='NL' XmlMessages='1' ConsoleInput='1'/>", "NL", true, "", true, true, ""},
        {"<Meta LanguageCode=\" de \"/>", "DE", false, "", false, true, ""},
        {"<Meta LanguageCode='fr' XmlMessages='yes'/>", "EN", true, "", false, true, ""},
        {"<Meta ConfigFileName=' a ' ConsoleInput='TRUE'/>", "EN", false, " a ", true, true, ""},
        {"<Meta LanguageCode='DE' XmlMessages='1' ConfigFileName='x' ConsoleInput='0'></Meta>", "DE", true,
         "x", false, true, ""},
        {"<Meta/>", "EN", false, "", false, true, ""},
        // Only an element named exactly Meta is read.
        {"<Other LanguageCode='DE' XmlMessages='1'/>", "EN", false, "", false, false, ""},
        {"<meta LanguageCode='DE'/>", "EN", false, "", false, false, ""},
        {"LanguageCode=DE", "EN", false, "", false, false, ""},
        {"<Meta LanguageCode='DE'", "EN", false, "", false, false, ""},
        {"", "EN", false, "", false, false, ""},
        {"--help", "EN", false, "", false, false, ""},
        // Reading stops at the boolean that does not convert; what came before it stays.
        {"<Meta LanguageCode='DE' XmlMessages='maybe' ConsoleInput='1'/>", "DE", false, "", false, false,
         "attribute XmlMessages='maybe' of the argument not understood; XmlMessages, ConfigFileName and "
         "ConsoleInput keep their defaults"},
        {"<Meta ConfigFileName='Layout2' XmlMessages='maybe'/>", "EN", false, "", false, false,
         "attribute XmlMessages='maybe' of the argument not understood; XmlMessages, ConfigFileName and "
         "ConsoleInput keep their defaults"},
        {"<Meta LanguageCode='NL' XmlMessages='1' ConfigFileName='f' ConsoleInput=''/>", "NL", true, "f",
         false, false,
         "attribute ConsoleInput='' of the argument not understood; ConsoleInput keeps its default"},
    };
    // Each expectation streams the argument, so a failure names its case.
    for (const Case& c : cases) {
        ConfigMeta meta{std::string(c.argument)};
        EXPECT_EQ(meta.getLanguageCode().toString(), c.language) << c.argument;
        EXPECT_EQ(meta.isXmlMessages(), c.xmlMessages) << c.argument;
        EXPECT_EQ(meta.getConfigFileName(), c.configFileName) << c.argument;
        EXPECT_EQ(meta.isConsoleInput(), c.consoleInput) << c.argument;
        EXPECT_EQ(meta.isUnderstood(), c.understood) << c.argument;
        EXPECT_EQ(meta.describeNotUnderstood(), c.notUnderstood) << c.argument;
    }
}

TEST(ConfigMetaTest, DefaultsWithoutArgument) {
    ConfigMeta meta;
    // Index 0 is the language written below as EN.
    EXPECT_EQ(meta.getLanguageCode().getIndex(), 0);
    EXPECT_FALSE(meta.isXmlMessages());
    EXPECT_EQ(meta.getConfigFileName(), "");
    EXPECT_FALSE(meta.isConsoleInput());
    EXPECT_TRUE(meta.isUnderstood());
    // toXml writes every attribute, even an empty file name, and writes booleans as yes or no.
    EXPECT_EQ(toLine(meta.toXml()),
              "<Meta LanguageCode=\"EN\" XmlMessages=\"no\" ConfigFileName=\"\" ConsoleInput=\"no\"/>");
}

TEST(ConfigMetaTest, WrittenSettingsReadBackTheSame) {
    // The reader decodes &amp; and keeps the double quotes inside the single-quoted value,
    // together with the outer spaces.
    ConfigMeta meta{
        std::string("<Meta LanguageCode='nl' XmlMessages='true' ConfigFileName=' My &amp; \"Layout\" ' "
                    "ConsoleInput='1'/>")};
    // Asserted, because the round trip below only means something if the name was read in full.
    ASSERT_EQ(meta.getConfigFileName(), " My & \"Layout\" ");
    // Written back, values are in double quotes, with & and the inner quotes escaped.
    EXPECT_EQ(toLine(meta.toXml()),
              "<Meta LanguageCode=\"NL\" XmlMessages=\"yes\" ConfigFileName=\" My &amp; "
              "&quot;Layout&quot; \" ConsoleInput=\"yes\"/>");

    // Through the element and through its text, as ZelSuite passes it.
    ConfigMeta fromElement;
    // update takes the element directly; the next line takes the same settings through their text,
    // the way they arrive as an argument.
    fromElement.update(meta.toXml());
    ConfigMeta fromText{toLine(meta.toXml())};
    for (const ConfigMeta* copy : {&fromElement, &fromText}) {
        // Index 2 is the language read as NL from 'nl' above.
        EXPECT_EQ(copy->getLanguageCode().getIndex(), 2);
        EXPECT_TRUE(copy->isXmlMessages());
        EXPECT_EQ(copy->getConfigFileName(), " My & \"Layout\" ");
        EXPECT_TRUE(copy->isConsoleInput());
    }
}

TEST(ConfigMetaTest, UpdatePassesABadBooleanOnAndInitRestoresDefaults) {
    ConfigMeta meta{
        std::string("<Meta LanguageCode='DE' XmlMessages='1' ConfigFileName='f' ConsoleInput='1'/>")};
    vorn::Pointer<vorn::XmlElement> element =
        vorn::DynamicPointer<vorn::XmlElement>(new vorn::XmlElement("Meta"));
    element->addAttribute("ConsoleInput", "perhaps");
    // Unlike the constructor, which records a bad boolean as not understood, update lets the
    // converter's exception out, and ConsoleInput keeps the value it had.
    EXPECT_THROW(meta.update(element), vorn::DataConverterException);
    EXPECT_TRUE(meta.isConsoleInput());

    // init puts all four settings back to the defaults that DefaultsWithoutArgument checks.
    meta.init();
    EXPECT_EQ(meta.getLanguageCode().getIndex(), 0);
    EXPECT_FALSE(meta.isXmlMessages());
    EXPECT_EQ(meta.getConfigFileName(), "");
    EXPECT_FALSE(meta.isConsoleInput());
}

} // namespace
