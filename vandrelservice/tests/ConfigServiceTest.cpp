#include "vandrelservice/ConfigService.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "vandrelservice/ConfigProtocolMapping.h"
#include "vandrelservice/ConfigValueException.h"
#include "vorn/core/Exception.h"
#include "vorn/core/VornNls.h"
#include "vorn/text/DataConverterException.h"
#include "vorn/xml/XmlBuilder.h"
#include "vorn/xml/XmlConfig.h"
#include "vorn/xml/XmlException.h"
#include "vorn/xml/XmlParser.h"

namespace {

using Element = vorn::Pointer<vorn::XmlElement>;

Element parse(const std::string& text) {
    std::istringstream in(text);
    vorn::XmlParser parser;
    return parser.parse(in)->getMainElement();
}

std::string line(Element element) {
    std::ostringstream out;
    vorn::XmlBuilder(element).build(out);
    return out.str();
}

std::string mappingOf(ConfigProtocolMapping& mapping) {
    std::string text = "{D=" + mapping.getDefault();
    for (auto& entry : mapping.getAddresses()) {
        text += " a" + std::to_string(entry.first) + "=" + entry.second;
    }
    for (auto& range : mapping.getRanges()) {
        text += " r" + std::to_string(range.min) + "-" + std::to_string(range.max) + "=" + range.protocol;
    }
    return text + "}";
}

std::string groupOf(const char* name, ConfigFunctionGroup& group) {
    return std::string(" ") + name + "=" + std::to_string(group.getSystemId()) +
           mappingOf(group.getConfigProtocolMapping());
}

// Everything the service holds, in one line.
std::string summary(ConfigService& service) {
    ConfigEmulator& emulator = service.getConfigEmulator();
    return service.getHost() + ":" + std::to_string(service.getPort()) + " '" + emulator.getMode() +
           "' fix=" + (emulator.isRailwareFix() ? "1" : "0") + groupOf("P", emulator.getConfigFgPower()) +
           groupOf("C", emulator.getConfigFgControl()) + groupOf("S", emulator.getConfigFgSwitch()) +
           groupOf("F", emulator.getConfigFgFeedback());
}

// A failure's text as the service start would report it: where in the file, and why.
std::string failure(const vorn::Exception& e) {
    const char* kind = dynamic_cast<const ConfigValueException*>(&e) != nullptr ? "value" : "other";
    return std::string("!") + kind + ": " + e.getMessage();
}

// Reads a file's root element as the service start does: its Service child, when there is one.
std::string readConfig(ConfigService& service, const std::string& root) {
    try {
        vorn::XmlConfig(parse(root)).update("Service", service);
    } catch (const vorn::Exception& e) {
        return failure(e);
    }
    return summary(service);
}

const std::string DEFAULTS = "127.0.0.1:51400 'IB' fix=0 P=0{D=} C=0{D=} S=0{D=} F=0{D=}";

class ConfigServiceTest : public ::testing::Test {
protected:
    void SetUp() override { vorn::VornNls::pNls = nullptr; }
    void TearDown() override { vorn::VornNls::pNls = nullptr; }
};

TEST_F(ConfigServiceTest, DocumentsAndWhatTheyGive) {
    struct Case {
        const char* root;
        std::string expected;
    };
    const Case cases[] = {
        {"<Config/>", DEFAULTS},
        {"<Config><Other/></Config>", DEFAULTS},
        {"<Config><Service/></Config>", DEFAULTS},
        {"<Config><Service><Emulator/></Service></Config>", DEFAULTS},
        {"<Config><Service><Host>zel.local</Host><Port>51401</Port><Emulator><Mode>6051</Mode>"
         "<RailwareFix>1</RailwareFix><FunctionGroup Type=\"Power\"><SystemId>1</SystemId></FunctionGroup>"
         "<FunctionGroup "
         "Type=\"Feedback\"><SystemId>2</SystemId></FunctionGroup></Emulator></Service></Config>",
         "zel.local:51401 '6051' fix=1 P=1{D=} C=0{D=} S=0{D=} F=2{D=}"},
        {"<Config><Service><Port>hC8C8</Port></Service></Config>", DEFAULTS},
        {"<Config><Service><Port> 65535 </Port></Service></Config>",
         "127.0.0.1:65535 'IB' fix=0 P=0{D=} C=0{D=} S=0{D=} F=0{D=}"},
        {"<Config><Service><Port></Port></Service></Config>",
         "!value: Port: Can not convert data. ('' -> unsigned long)"},
        {"<Config><Service><Port>abc</Port></Service></Config>",
         "!value: Port: Can not convert data. ('abc' -> unsigned long)"},
        {"<Config><Service><Port>70000</Port></Service></Config>",
         "!value: Port: Can not convert data. ('70000' -> unsigned short)"},
        {"<Config><Service><Port>h10000</Port></Service></Config>",
         "!value: Port: Can not convert data. ('h10000' -> unsigned short)"},
        {"<Config><Service><Emulator><RailwareFix>Yes</RailwareFix></Emulator></Service></Config>",
         "127.0.0.1:51400 'IB' fix=1 P=0{D=} C=0{D=} S=0{D=} F=0{D=}"},
        {"<Config><Service><Emulator><RailwareFix> true </RailwareFix></Emulator></Service></Config>",
         "127.0.0.1:51400 'IB' fix=1 P=0{D=} C=0{D=} S=0{D=} F=0{D=}"},
        {"<Config><Service><Emulator><RailwareFix>2</RailwareFix></Emulator></Service></Config>",
         "!value: Emulator/RailwareFix: Can not convert data. ('2' -> bool)"},
        {"<Config><Service><Emulator><RailwareFix></RailwareFix></Emulator></Service></Config>",
         "!value: Emulator/RailwareFix: Can not convert data. ('' -> bool)"},
        {"<Config><Service><Host>a</Host><Host>b</Host></Service></Config>",
         "!value: Host: Xml-error: The name is not unique."},
        {"<Config><Service/><Service/></Config>", "!other: Xml-error: The name is not unique."},
        {"<Config><Service><Emulator/><Emulator/></Service></Config>",
         "!value: Emulator: Xml-error: The name is not unique."},
        {"<Config><Service><Emulator><FunctionGroup "
         "Type=\"Switch\"><SystemId>1</SystemId><SystemId>2</SystemId>"
         "</FunctionGroup></Emulator></Service></Config>",
         "!value: Emulator/FunctionGroup[Switch]/SystemId: Xml-error: The name is not unique."},
        {"<Config><Service><Emulator><FunctionGroup Type=\"Switch\"><SystemId/>"
         "</FunctionGroup></Emulator></Service></Config>",
         "!value: Emulator/FunctionGroup[Switch]/SystemId: Can not convert data. ('' -> unsigned long)"},
        {"<Config><Service><Emulator><FunctionGroup Type=\"power\"><SystemId>1</SystemId></FunctionGroup>"
         "</Emulator></Service></Config>",
         DEFAULTS},
        {"<Config><Service><Emulator><FunctionGroup><SystemId>1</SystemId></FunctionGroup>"
         "</Emulator></Service></Config>",
         "!value: Emulator/FunctionGroup: Xml-error: Attribute 'Type' missing."},
        {"<Config><Service><Emulator><FunctionGroup Type=\"Control\"><ProtocolMapping>"
         "<Address>M2</Address></ProtocolMapping></FunctionGroup></Emulator></Service></Config>",
         "!value: Emulator/FunctionGroup[Control]/ProtocolMapping/Address: Xml-error: Attribute 'Value' "
         "missing."},
        {"<Config><Service><Emulator>"
         "<FunctionGroup Type=\"Control\"><SystemId>1</SystemId><ProtocolMapping Default=\"D1\">"
         "<Address Value=\"3\">M2</Address></ProtocolMapping></FunctionGroup>"
         "<FunctionGroup Type=\"Control\"><SystemId>2</SystemId><ProtocolMapping>"
         "<Address Value=\"4\">D2</Address><Range Min=\"10\" "
         "Max=\"20\">M1</Range></ProtocolMapping></FunctionGroup>"
         "</Emulator></Service></Config>",
         "127.0.0.1:51400 'IB' fix=0 P=0{D=} C=2{D=D1 a3=M2 a4=D2 r10-20=M1} S=0{D=} F=0{D=}"},
        {"<Config><Service><Emulator><Mode>&#32;IB</Mode></Emulator></Service></Config>",
         "127.0.0.1:51400 ' IB' fix=0 P=0{D=} C=0{D=} S=0{D=} F=0{D=}"},
        {"<Config><Service><Emulator><Mode/></Emulator></Service></Config>",
         "127.0.0.1:51400 '' fix=0 P=0{D=} C=0{D=} S=0{D=} F=0{D=}"},
    };
    for (const Case& c : cases) {
        ConfigService service;
        EXPECT_EQ(readConfig(service, c.root), c.expected) << c.root;
    }
}

TEST_F(ConfigServiceTest, WhatWasReadBeforeAnErrorStays) {
    ConfigService service;
    EXPECT_EQ(readConfig(service, "<Config><Service><Host>zel.local</Host><Port>99999</Port>"
                                  "<Emulator><Mode>6051</Mode></Emulator></Service></Config>"),
              "!value: Port: Can not convert data. ('99999' -> unsigned short)");
    EXPECT_EQ(summary(service), "zel.local:51400 'IB' fix=0 P=0{D=} C=0{D=} S=0{D=} F=0{D=}");

    // The second reading applies on top of the first: only what it holds changes, entries add up.
    const char* control = "<Config><Service><Emulator><FunctionGroup Type=\"Control\"><SystemId>3</SystemId>"
                          "<ProtocolMapping><Address Value=\"1\">M1</Address></ProtocolMapping>"
                          "</FunctionGroup></Emulator></Service></Config>";
    readConfig(service, control);
    EXPECT_EQ(readConfig(service, control),
              "zel.local:51400 'IB' fix=0 P=0{D=} C=3{D= a1=M1 a1=M1} S=0{D=} F=0{D=}");
}

TEST_F(ConfigServiceTest, DefaultsAreWrittenAsTheCanonicalFile) {
    ConfigService service;
    std::string group = "<SystemId>0</SystemId><ProtocolMapping/></FunctionGroup>";
    EXPECT_EQ(line(service.toXml()),
              "<Service><Host>127.0.0.1</Host><Port>51400</Port><Emulator><Mode>IB</Mode>"
              "<FunctionGroup Type=\"Power\">" +
                  group + "<FunctionGroup Type=\"Control\">" + group + "<FunctionGroup Type=\"Switch\">" +
                  group + "<FunctionGroup Type=\"Feedback\">" + group + "</Emulator></Service>");

    ConfigService back;
    vorn::XmlConfig root("Config");
    root.set(service);
    EXPECT_EQ(readConfig(back, line(root.getXmlElement())), DEFAULTS);
}

TEST_F(ConfigServiceTest, WrittenFileReadsBackTheSameButForTheRailwareFix) {
    ConfigService service;
    std::string original =
        "<Config><Service><Host>10.0.0.2</Host><Port>4711</Port><Emulator><Mode>Intellibox</Mode>"
        "<RailwareFix>yes</RailwareFix>"
        "<FunctionGroup Type=\"Switch\"><SystemId>1</SystemId><ProtocolMapping Default=\"D\">"
        "<Range Min=\"1\" Max=\"8\">M</Range><Address "
        "Value=\"-1\">D</Address></ProtocolMapping></FunctionGroup>"
        "<FunctionGroup Type=\"Control\"><SystemId>1</SystemId><ProtocolMapping "
        "Default=\"D3\"/></FunctionGroup>"
        "</Emulator></Service></Config>";
    std::string expected =
        "10.0.0.2:4711 'Intellibox' fix=1 P=0{D=} C=1{D=D3} S=1{D=D a4294967295=D r1-8=M} F=0{D=}";
    ASSERT_EQ(readConfig(service, original), expected);

    vorn::XmlConfig root("Config");
    root.set(service);
    std::string written = line(root.getXmlElement());
    EXPECT_EQ(written.find("RailwareFix"), std::string::npos);
    ConfigService back;
    expected.replace(expected.find("fix=1"), 5, "fix=0");
    EXPECT_EQ(readConfig(back, written), expected);
}

TEST(ConfigProtocolMapping, ElementsAndWhatIsStored) {
    struct Case {
        const char* element;
        std::string stored;
        std::string written;
    };
    const Case cases[] = {
        {"<ProtocolMapping/>", "{D=}", "<ProtocolMapping/>"},
        {"<ProtocolMapping Default=\"\"/>", "{D=}", "<ProtocolMapping/>"},
        {"<ProtocolMapping Default=\"M2\" Other=\"x\"><Other/></ProtocolMapping>", "{D=M2}",
         "<ProtocolMapping Default=\"M2\"/>"},
        {"<ProtocolMapping><Address Value=\"h10\">D1</Address><Address Value=\" 7 \">M2</Address>"
         "</ProtocolMapping>",
         "{D= a16=D1 a7=M2}",
         "<ProtocolMapping><Address Value=\"16\">D1</Address><Address "
         "Value=\"7\">M2</Address></ProtocolMapping>"},
        {"<ProtocolMapping><Range Min=\"10\" Max=\"5\">M</Range></ProtocolMapping>", "{D= r10-5=M}",
         "<ProtocolMapping><Range Min=\"10\" Max=\"5\">M</Range></ProtocolMapping>"},
        {"<ProtocolMapping><Address Value=\"3\"/></ProtocolMapping>", "{D= a3=}", ""},
        {"<ProtocolMapping><Range Min=\"1\" Max=\"2\">A</Range><Address Value=\"9\">B</Address>"
         "<Range Min=\"3\" Max=\"4\">C</Range><Address Value=\"9\">D</Address></ProtocolMapping>",
         "{D= a9=B a9=D r1-2=A r3-4=C}",
         "<ProtocolMapping><Address Value=\"9\">B</Address><Address Value=\"9\">D</Address>"
         "<Range Min=\"1\" Max=\"2\">A</Range><Range Min=\"3\" Max=\"4\">C</Range></ProtocolMapping>"},
        // Negative numbers are kept with their bits and written back signed, so the file reads again.
        {"<ProtocolMapping><Address Value=\"-1\">M</Address><Range Min=\"-2147483648\" Max=\"2147483647\">D"
         "</Range></ProtocolMapping>",
         "{D= a4294967295=M r2147483648-2147483647=D}",
         "<ProtocolMapping><Address Value=\"-1\">M</Address><Range Min=\"-2147483648\" Max=\"2147483647\">D"
         "</Range></ProtocolMapping>"},
    };
    for (const Case& c : cases) {
        ConfigProtocolMapping mapping;
        mapping.update(parse(c.element));
        EXPECT_EQ(mappingOf(mapping), c.stored) << c.element;
        std::string written = line(mapping.toXml());
        if (!c.written.empty()) {
            EXPECT_EQ(written, c.written) << c.element;
        }
        ConfigProtocolMapping back;
        back.update(parse(written));
        EXPECT_EQ(mappingOf(back), c.stored) << written;
    }
}

TEST(ConfigProtocolMapping, ReadingTwiceStoresEveryEntryTwice) {
    ConfigProtocolMapping mapping;
    Element element = parse("<ProtocolMapping Default=\"D2\"><Range Min=\"1\" Max=\"4\">M1</Range>"
                            "<Address Value=\"5\">M2</Address></ProtocolMapping>");
    mapping.update(element);
    mapping.update(element);
    EXPECT_EQ(mappingOf(mapping), "{D=D2 a5=M2 a5=M2 r1-4=M1 r1-4=M1}");
    // An element without Default leaves it.
    mapping.update(parse("<ProtocolMapping/>"));
    EXPECT_EQ(mapping.getDefault(), "D2");
}

TEST(ConfigProtocolMapping, BadEntriesFailAndKeepWhatWasReadBefore) {
    struct Case {
        const char* element;
        const char* failure;
        std::string stored;
    };
    const Case cases[] = {
        {"<ProtocolMapping Default=\"D\"><Address "
         "Value=\"1\">M</Address><Address>M</Address></ProtocolMapping>",
         "!value: Address: Xml-error: Attribute 'Value' missing.", "{D=D a1=M}"},
        {"<ProtocolMapping><Address Value=\"1\">M</Address><Range Min=\"2\">M</Range></ProtocolMapping>",
         "!value: Range: Xml-error: Attribute 'Max' missing.", "{D= a1=M}"},
        {"<ProtocolMapping><Range Max=\"2\">M</Range></ProtocolMapping>",
         "!value: Range: Xml-error: Attribute 'Min' missing.", "{D=}"},
        {"<ProtocolMapping><Address Value=\"abc\">M</Address></ProtocolMapping>",
         "!value: Address@Value: Can not convert data. ('abc' -> long)", "{D=}"},
        {"<ProtocolMapping><Address Value=\"2147483648\">M</Address></ProtocolMapping>",
         "!value: Address@Value: Can not convert data. ('2147483648' -> long)", "{D=}"},
        {"<ProtocolMapping><Range Min=\"1\" Max=\"\">M</Range></ProtocolMapping>",
         "!value: Range@Max: Can not convert data. ('' -> long)", "{D=}"},
    };
    for (const Case& c : cases) {
        ConfigProtocolMapping mapping;
        std::string outcome;
        try {
            mapping.update(parse(c.element));
        } catch (const vorn::Exception& e) {
            outcome = failure(e);
        }
        EXPECT_EQ(outcome, c.failure) << c.element;
        EXPECT_EQ(mappingOf(mapping), c.stored) << c.element;
    }
}

} // namespace
