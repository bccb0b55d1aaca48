#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "../support/GuiTestSupport.h"
#include "vandrelservice/ConfigService.h"
#include "vorn/DataConverterException.h"
#include "vorn/Exception.h"
#include "vorn/XmlDocument.h"
#include "vorn/XmlException.h"
#include "vorn/XmlParser.h"
#include "zelsuite/common/SuiteException.h"
#include "zelsuite/common/SuiteNls.h"
#include "zelsuite/config/CfgVandrel.h"
#include "zelsuite/config/ConfigManager.h"

namespace {

const char FILE_NAME[] = "VandrelService.xml";

std::string serviceText(const std::string& inner) {
    return "<Config><Service>" + inner + "</Service></Config>";
}

// The written text without the tabs and line ends of its layout.
std::string compact(std::string text) {
    text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\t' || c == '\n'; }),
               text.end());
    return text;
}

class CfgVandrelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        SuiteNls::pSuiteNls = nullptr;
    }

    vorn::Pointer<CfgVandrel> loadText(const std::string& text) {
        dir.write(FILE_NAME, text);
        return ConfigManager::loadCfgVandrel();
    }

    // VandrelService reads the file as it starts: its own configuration classes, its mode check.
    void expectServiceReads(const std::string& text, bool modeValid = true) {
        std::istringstream stream(text);
        vorn::XmlParser parser;
        vorn::Pointer<vorn::XmlDocument> document = parser.parse(stream);
        ConfigService config;
        EXPECT_NO_THROW(config.update(document->getMainElement()->getElement("Service"))) << text;
        std::string mode = config.getConfigEmulator().getMode();
        std::transform(mode.begin(), mode.end(), mode.begin(), ::toupper);
        EXPECT_EQ(mode == "IB" || mode == "INTELLIBOX" || mode == "6051", modeValid) << text;
    }

    TestProgramDir dir;
};

const char LOCO_GROUP[] = "<FunctionGroup Type=\"Control\"><SystemId>1</SystemId>"
                          "<ProtocolMapping Default=\"M2\"/></FunctionGroup>";

TEST_F(CfgVandrelTest, LoadAndSaveWithoutChanges) {
    struct Case {
        const char* name;
        std::string file;
        std::string written;
        bool modeValid;
    };
    const std::vector<Case> cases = {
        {"Intellibox long name is written short",
         "<Host>h</Host><Port>1</Port><Emulator><Mode>INTELLIBOX</Mode></Emulator>",
         "<Host>h</Host><Port>1</Port><Emulator><Mode>IB</Mode></Emulator>", true},
        {"lower case is mode 0 and kept as read", "<Host>h</Host><Emulator><Mode>ib</Mode></Emulator>",
         "<Host>h</Host><Port>51400</Port><Emulator><Mode>ib</Mode></Emulator>", true},
        {"unknown mode text kept", "<Host>h</Host><Emulator><Mode>x</Mode></Emulator>",
         "<Host>h</Host><Port>51400</Port><Emulator><Mode>x</Mode></Emulator>", false},
        {"RailwareFix kept as read",
         "<Host>h</Host><Emulator><Mode>IB</Mode><RailwareFix>1</RailwareFix></Emulator>",
         "<Host>h</Host><Port>51400</Port><Emulator><Mode>IB</Mode><RailwareFix>1</RailwareFix></Emulator>",
         true},
        {"no Emulator writes no Mode, no Host stays absent", "<Port>hC8C8</Port>",
         "<Port>51400</Port><Emulator/>", true},
        {"Power group in lower case dropped",
         "<Host>h</Host><Emulator><Mode>6051</Mode><FunctionGroup Type=\"power\"><SystemId>1</SystemId>"
         "</FunctionGroup></Emulator>",
         "<Host>h</Host><Port>51400</Port><Emulator><Mode>6051</Mode></Emulator>", true},
        {"Power group's mapping dropped",
         "<Host>h</Host><Emulator><Mode>IB</Mode><FunctionGroup Type=\"Power\"><SystemId>2</SystemId>"
         "<ProtocolMapping Default=\"M2\"/></FunctionGroup></Emulator>",
         "<Host>h</Host><Port>51400</Port><Emulator><Mode>IB</Mode><FunctionGroup Type=\"Power\">"
         "<SystemId>2</SystemId></FunctionGroup></Emulator>",
         true},
        {"Address before the ranges, hexadecimal in decimal",
         "<Host>h</Host><Emulator><Mode>IB</Mode><FunctionGroup Type=\"Control\"><SystemId>1</SystemId>"
         "<ProtocolMapping Default=\"M2\"><Range Min=\"10\" Max=\"20\">D3</Range>"
         "<Range Min=\"h1E\" Max=\"40\">M1</Range><Address Value=\"h10\">D4</Address></ProtocolMapping>"
         "</FunctionGroup></Emulator>",
         "<Host>h</Host><Port>51400</Port><Emulator><Mode>IB</Mode><FunctionGroup Type=\"Control\">"
         "<SystemId>1</SystemId><ProtocolMapping Default=\"M2\"><Address Value=\"16\">D4</Address>"
         "<Range Min=\"10\" Max=\"20\">D3</Range><Range Min=\"30\" Max=\"40\">M1</Range></ProtocolMapping>"
         "</FunctionGroup></Emulator>",
         true},
        {"absent SystemId stays absent, 0 stays 0, groups in slot order",
         "<Host>h</Host><Emulator><Mode>IB</Mode><FunctionGroup Type=\"Feedback\"><SystemId>0</SystemId>"
         "</FunctionGroup><FunctionGroup Type=\"Switch\"/></Emulator>",
         "<Host>h</Host><Port>51400</Port><Emulator><Mode>IB</Mode><FunctionGroup Type=\"Switch\">"
         "<ProtocolMapping Default=\"\"/></FunctionGroup><FunctionGroup Type=\"Feedback\">"
         "<SystemId>0</SystemId></FunctionGroup></Emulator>",
         true},
        {"later group of a type replaces the earlier",
         std::string("<Host>h</Host><Emulator><Mode>IB</Mode><FunctionGroup Type=\"Control\"><SystemId>7"
                     "</SystemId></FunctionGroup>") +
             LOCO_GROUP + "</Emulator>",
         std::string("<Host>h</Host><Port>51400</Port><Emulator><Mode>IB</Mode>") + LOCO_GROUP +
             "</Emulator>",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigManager::saveCfgVandrel(loadText(serviceText(c.file)));
        std::string written = dir.read(FILE_NAME);
        EXPECT_EQ(compact(written), serviceText(c.written));
        expectServiceReads(written, c.modeValid);
    }
}

TEST_F(CfgVandrelTest, ValuesAsTheyAreRead) {
    vorn::Pointer<CfgVandrel> config =
        loadText(serviceText("<Emulator><Mode>INTELLIBOX</Mode><FunctionGroup Type=\"Switch\">"
                             "<ProtocolMapping><Address Value=\"h10\">MM</Address><Range Min=\"1\" Max=\"3\">"
                             "DCC</Range></ProtocolMapping></FunctionGroup></Emulator>"));
    EXPECT_EQ(config->getHost(), "");
    EXPECT_EQ(config->getPort(), 51400u);
    CfgVandrelEmulator& emulator = config->getEmulator();
    EXPECT_EQ(emulator.getMode(), 2u);
    EXPECT_TRUE(emulator.getCfgFgControl().isNull());
    vorn::Pointer<CfgVandrelFunctionGroup> accessories = emulator.getCfgFgSwitch();
    ASSERT_FALSE(accessories.isNull());
    EXPECT_EQ(accessories->getType(), 3u);
    // No SystemId names no system: the protocol fetch reports it like any unknown id.
    EXPECT_EQ(accessories->getSystemId(), 0u);
    EXPECT_EQ(accessories->getDefault(), "");
    EXPECT_EQ(accessories->getAddresses(), (std::vector<CfgVandrelFunctionGroup::AddressRange>{{16, 16, "MM"}}));
    EXPECT_EQ(accessories->getRanges(), (std::vector<CfgVandrelFunctionGroup::AddressRange>{{1, 3, "DCC"}}));
}

TEST_F(CfgVandrelTest, EditedValuesAreWritten) {
    vorn::Pointer<CfgVandrel> config =
        loadText(serviceText("<Emulator><Mode>weird</Mode><FunctionGroup Type=\"Control\"/></Emulator>"));
    // Setting what was absent to what it reads as changes nothing.
    config->setHost("");
    config->getEmulator().setMode(0);
    config->getEmulator().getCfgFgControl()->setSystemId(0);
    ConfigManager::saveCfgVandrel(config);
    EXPECT_EQ(compact(dir.read(FILE_NAME)),
              serviceText("<Port>51400</Port><Emulator><Mode>weird</Mode><FunctionGroup Type=\"Control\">"
                          "<ProtocolMapping Default=\"\"/></FunctionGroup></Emulator>"));

    config->setHost("127.0.0.1");
    config->setPort(4711);
    config->getEmulator().setMode(1);
    vorn::Pointer<CfgVandrelFunctionGroup> locos = config->getEmulator().getCfgFgControl();
    locos->setSystemId(2);
    locos->setDefault("D3");
    locos->setAddresses({{3, 3, "M2"}, {3, 3, "M2"}});
    locos->setRanges({{10, 20, "D3"}});
    ConfigManager::saveCfgVandrel(config);
    std::string written = dir.read(FILE_NAME);
    EXPECT_EQ(written, "<Config>\n"
                       "\t<Service>\n"
                       "\t\t<Host>127.0.0.1</Host>\n"
                       "\t\t<Port>4711</Port>\n"
                       "\t\t<Emulator>\n"
                       "\t\t\t<Mode>6051</Mode>\n"
                       "\t\t\t<FunctionGroup Type=\"Control\">\n"
                       "\t\t\t\t<SystemId>2</SystemId>\n"
                       "\t\t\t\t<ProtocolMapping Default=\"D3\">\n"
                       "\t\t\t\t\t<Address Value=\"3\">M2</Address>\n"
                       "\t\t\t\t\t<Address Value=\"3\">M2</Address>\n"
                       "\t\t\t\t\t<Range Min=\"10\" Max=\"20\">D3</Range>\n"
                       "\t\t\t\t</ProtocolMapping>\n"
                       "\t\t\t</FunctionGroup>\n"
                       "\t\t</Emulator>\n"
                       "\t</Service>\n"
                       "</Config>\n");
    expectServiceReads(written);

    // A file without Emulator gets a Mode once one is chosen.
    config = loadText(serviceText(""));
    config->getEmulator().setMode(2);
    ConfigManager::saveCfgVandrel(config);
    EXPECT_EQ(compact(dir.read(FILE_NAME)), serviceText("<Port>51400</Port><Emulator><Mode>IB</Mode></Emulator>"));
}

TEST_F(CfgVandrelTest, FilesThatFailToLoad) {
    auto messageOf = [&](const std::string& text) -> unsigned int {
        try {
            loadText(text);
        } catch (const SuiteException& e) {
            return e.getMessageId();
        }
        return 0;
    };
    EXPECT_EQ(messageOf("<Config><Suite/></Config>"), 80u);
    EXPECT_EQ(messageOf("<Settings><Service/></Settings>"), 80u);
    EXPECT_THROW(loadText(serviceText("<Emulator><FunctionGroup Type=\"Control\"><ProtocolMapping>"
                                      "<Address>M2</Address></ProtocolMapping></FunctionGroup></Emulator>")),
                 vorn::NullPointerException);
    EXPECT_THROW(loadText(serviceText("<Emulator><FunctionGroup Type=\"Switch\"><ProtocolMapping>"
                                      "<Range Min=\"1\">M2</Range></ProtocolMapping></FunctionGroup></Emulator>")),
                 vorn::NullPointerException);
    EXPECT_THROW(loadText(serviceText("<Port>x</Port>")), vorn::DataConverterException);
    EXPECT_THROW(loadText(serviceText("<Host>a</Host><Host>b</Host>")), vorn::XmlNameNotUniqueException);
    EXPECT_THROW(loadText(serviceText("<Emulator><Mode>IB</Mode><Mode>IB</Mode></Emulator>")),
                 vorn::XmlNameNotUniqueException);

    ASSERT_EQ(std::remove(dir.filePath(FILE_NAME).c_str()), 0);
    try {
        ConfigManager::loadCfgVandrel();
        ADD_FAILURE() << "loaded a missing file";
    } catch (const SuiteException& e) {
        EXPECT_EQ(e.getMessageId(), 78u);
        EXPECT_EQ(e.getMessage(), "Error while opening the configfile: " + dir.filePath(FILE_NAME));
    }
}

} // namespace
