/*
 * Checks how ConfigService reads a Service element into its live configuration objects and writes
 * them back: the defaults, a byte-for-byte round trip of a golden file, the values the getters
 * hand out, and a table of inputs driven through check and then update. The helpers parse text
 * into an element and build elements back into either formatted text or unformatted single-line
 * text, and the assertions compare against that text. Each table case first applies a "before"
 * body. It then expects one of two outcomes: check leaves the live objects untouched and returns
 * exactly what update goes on to write, or check and update both throw the same exception with the
 * same message. Later tests check that systems stay the same objects across updates, that one
 * system's configuration works outside a service, and that reads on other threads always see whole
 * values while updates run.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "vorn/core/Exception.h"
#include "vorn/text/DataConverter.h"
#include "vorn/text/DataConverterException.h"
#include "vorn/xml/XmlBuilder.h"
#include "vorn/xml/XmlException.h"
#include "vorn/xml/XmlParser.h"
#include "zelservice/vocabulary/ConfigHsi88.h"
#include "zelservice/vocabulary/ConfigService.h"
#include "zelservice/vocabulary/ConfigVelmora.h"

namespace {

using Element = vorn::Pointer<vorn::XmlElement>;

// Parses a complete document and returns its main element, which is the Service element itself for
// the table inputs and the root Config element for the golden file.
Element parse(const std::string& text) {
    std::istringstream in(text);
    vorn::XmlParser parser;
    return parser.parse(in)->getMainElement();
}

// Serializes through an XmlBuilder. Formatted output is what the golden file holds, and the
// unformatted form is what the expected strings and fragment searches below are written against.
std::string build(Element element, bool formated) {
    vorn::XmlBuilder builder(element);
    builder.getDocument()->setFormated(formated);
    std::ostringstream out;
    builder.build(out);
    return out.str();
}

std::string line(Element element) {
    return build(element, false);
}

// The file as the service writes it: the Service element inside the root Config.
std::string file(ConfigService& service) {
    // Wraps the Service element in a root Config element so that the text has the same shape as
    // the golden file.
    Element root = vorn::DynamicPointer<vorn::XmlElement>(new vorn::XmlElement("Config"));
    root->addElement(service.toXml());
    return build(root, true);
}

std::string readGolden() {
    // ZEL_TEST_DATA_DIR comes from the build. Binary mode keeps line endings untranslated so that
    // the comparison is byte for byte.
    std::string path = std::string(ZEL_TEST_DATA_DIR) + "/ConfigService.xml";
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // Reads the whole file. A missing file yields an empty string, which the golden test refuses
    // before comparing anything.
    text << in.rdbuf();
    return text.str();
}

// "id:type" per entry, ascending.
std::string systemsOf(ConfigService& service) {
    std::string text;
    // Lists the entries in the order the map iterates. The type numbers in the table tie Velmora
    // to 1 and Hsi88 to 2, so a Velmora with Id 1 and an Hsi88 with Id 2 give "1:1 2:2".
    for (auto& entry : service.getConfigSystems().getConfigSystems()) {
        text += (text.empty() ? "" : " ") + std::to_string(entry.first) + ":" +
                std::to_string(entry.second->getSystemType());
    }
    return text;
}

void apply(ConfigService& service, const std::string& body) {
    // An empty body gives a Service element with no children, and the next test expects update to
    // leave every value as it was in that case.
    service.update(parse("<Service>" + body + "</Service>"));
}

TEST(ConfigService, FreshServiceWritesItsDefaults) {
    // Without any update the service still writes a Server with Enabled false and Port 51400 and
    // an empty Systems element, and no Binding appears.
    ConfigService service;
    EXPECT_EQ(line(service.toXml()),
              "<Service><Server><Enabled>false</Enabled><Port>51400</Port></Server><Systems/></Service>");
    apply(service, "");
    EXPECT_EQ(line(service.toXml()),
              "<Service><Server><Enabled>false</Enabled><Port>51400</Port></Server><Systems/></Service>");
}

TEST(ConfigService, GoldenFileReadsAndWritesBackByteIdentical) {
    std::string golden = readGolden();
    ASSERT_FALSE(golden.empty());

    ConfigService live;
    // The golden root is Config, so the Service child is taken out before it is handed to update.
    live.update(parse(golden)->getElement("Service"));
    EXPECT_EQ(file(live), golden);

    // Elements without children give every default.
    ConfigService bare;
    // Because bare systems reproduce the golden file exactly, the file can only hold the default
    // values of one Velmora with Id 1 and one Hsi88 with Id 2.
    apply(bare, "<Systems><Velmora Id=\"1\"/><Hsi88 Id=\"2\"/></Systems>");
    EXPECT_EQ(file(bare), golden);

    // The scratch copy that a check reads into starts from exactly the live state.
    Element scratch = live.check(parse("<Service/>"));
    Element root = vorn::DynamicPointer<vorn::XmlElement>(new vorn::XmlElement("Config"));
    root->addElement(scratch);
    EXPECT_EQ(build(root, true), golden);
}

TEST(ConfigService, GettersHandOutWhatWasRead) {
    ConfigService service;
    apply(service,
          "<Server><Enabled>1</Enabled><Port>2000</Port><Binding>127.0.0.1</Binding></Server>"
          "<Systems><Velmora Id=\"3\"><Enabled>yes</Enabled><Port>4</Port>"
          "<ShortCircuitDelay>35</ShortCircuitDelay><DefaultLocoProtocol>DCC28</DefaultLocoProtocol>"
          "<DefaultDecoderProtocol>N</DefaultDecoderProtocol><SaveDecoderStates>1</SaveDecoderStates>"
          "<Protocols><ShortRefresh>2</ShortRefresh><ShortRefreshLimit>11</ShortRefreshLimit>"
          "<Motorola><Dip1>1</Dip1><Dip2>0</Dip2><Dip3>1</Dip3><MfdRefresh>1</MfdRefresh>"
          "<ReverseSwitch>1</ReverseSwitch></Motorola><Dcc><ReverseSwitch>1</ReverseSwitch></Dcc>"
          "<Quenor><Enabled>1</Enabled><CentralId>h10</CentralId></Quenor></Protocols></Velmora>"
          "<Hsi88 Id=\"4\"><Enabled>true</Enabled><PortType>com</PortType><Port>3</Port>"
          "<Moduls Port=\"Left\">1</Moduls><Moduls Port=\"Middle\">2</Moduls>"
          "<Moduls Port=\"Right\">3</Moduls></Hsi88></Systems>");

    // The getters return references, so these reads stay tied to the live objects of this service.
    ConfigServer& server = service.getConfigServer();
    EXPECT_TRUE(server.isEnabled());
    // Enabled was given as "1" and Port as "2000", so these show that digits count as true and
    // that the number is read as unsigned.
    EXPECT_EQ(server.getPort(), 2000u);
    EXPECT_EQ(server.getBinding(), "127.0.0.1");

    // The map is taken by value here. The later test shows that clearing such a copy leaves the
    // service's own systems in place.
    ConfigSystems::SystemMap systems = service.getConfigSystems().getConfigSystems();
    ASSERT_EQ(systems.size(), 2u);
    vorn::Pointer<ConfigVelmora> velmora = systems.at(3);
    EXPECT_EQ(velmora->getSystemType(), VELMORA);
    EXPECT_TRUE(velmora->isEnabled());
    EXPECT_EQ(velmora->getPort(), 4u);
    EXPECT_EQ(velmora->getShortCircuitDelay(), 35u);
    EXPECT_EQ(velmora->getDefaultLocoProtocol(), "DCC28");
    EXPECT_EQ(velmora->getDefaultDecoderProtocol(), "N");
    EXPECT_TRUE(velmora->isSaveDecoderStates());
    ConfigProtocols& protocols = velmora->getConfigProtocols();
    EXPECT_EQ(protocols.getShortRefresh(), 2u);
    EXPECT_EQ(protocols.getShortRefreshLimit(), 11u);
    ConfigMotorolaFormat& motorola = protocols.getConfigMotorolaFormat();
    EXPECT_TRUE(motorola.isDip1());
    EXPECT_FALSE(motorola.isDip2());
    EXPECT_TRUE(motorola.isDip3());
    EXPECT_TRUE(motorola.isMfdRefresh());
    EXPECT_TRUE(motorola.isReverseSwitch());
    EXPECT_TRUE(protocols.getConfigDccFormat().isReverseSwitch());
    // The Quenor element is read into the object returned by getConfigMfxFormat. Its CentralId
    // "h10" comes back as 16, so the h prefix marks a hexadecimal number.
    EXPECT_TRUE(protocols.getConfigMfxFormat().isEnabled());
    EXPECT_EQ(protocols.getConfigMfxFormat().getCentralId(), 16u);

    vorn::Pointer<ConfigHsi88> hsi88 = systems.at(4);
    EXPECT_EQ(hsi88->getSystemType(), HSI88);
    EXPECT_TRUE(hsi88->isEnabled());
    // The getter hands out upper case, while toXml keeps the text as given, as the last assertion
    // checks.
    EXPECT_EQ(hsi88->getPortType(), "COM");
    EXPECT_EQ(hsi88->getPort(), 3u);
    EXPECT_EQ(hsi88->getModulsLeft(), 1u);
    EXPECT_EQ(hsi88->getModulsMiddle(), 2u);
    EXPECT_EQ(hsi88->getModulsRight(), 3u);
    // The file keeps the case it was given.
    EXPECT_NE(line(service.toXml()).find("<PortType>com</PortType>"), std::string::npos);
}

// The exception class that the table expects from both check and update. NONE means that both must
// pass.
enum class Failure { NONE, CONVERSION, NOT_UNIQUE, NULL_POINTER };

struct UpdateCase {
    const char* name;
    // For a failing case, the fragments record what stays live after the failed update, so they
    // show how much of the input was applied before the throw.
    const char* before; // Service body applied first
    const char* input;  // Service body under test
    Failure failure;
    std::vector<const char*> written; // fragments of the single-line Service element afterwards
    const char* systems;              // "id:type ..." afterwards; null: not checked
};

// One system of each kind, the state that most system cases start from.
const char* const BOTH = "<Systems><Velmora Id=\"1\"/><Hsi88 Id=\"2\"/></Systems>";
// The Server element exactly as a fresh service writes it.
const char* const DEFAULT_SERVER = "<Server><Enabled>false</Enabled><Port>51400</Port></Server>";
// The Moduls elements exactly as an Hsi88 with no bus counts writes them: all three buses, each
// with 0.
const char* const DEFAULT_MODULS =
    "<Moduls Port=\"Left\">0</Moduls><Moduls Port=\"Middle\">0</Moduls><Moduls Port=\"Right\">0</Moduls>";

// Failing cases show that update applies elements in document order until the first throw. In
// TwoPortsKeepWhatCameBefore, Enabled 1 is taken, then the second Port raises NOT_UNIQUE before
// either Port is stored, so Port stays 51400 and Binding is never reached. In
// BadIdKeepsTheSystemsBeforeIt, Velmora 1 is added, Id "x1" fails conversion, and the Hsi88 after
// it never arrives, giving "1:1".
const UpdateCase updateCases[] = {
    {"EnabledYes",
     "",
     "<Server><Enabled>yes</Enabled></Server>",
     Failure::NONE,
     {"<Server><Enabled>true</Enabled><Port>51400</Port></Server>"},
     nullptr},
    {"EnabledTrueWithBlanks",
     "",
     "<Server><Enabled> TRUE </Enabled></Server>",
     Failure::NONE,
     {"<Server><Enabled>true</Enabled>"},
     nullptr},
    {"EnabledOn",
     "",
     "<Server><Enabled>on</Enabled></Server>",
     Failure::CONVERSION,
     {DEFAULT_SERVER},
     nullptr},
    {"PortHexadecimal",
     "",
     "<Server><Port>h20</Port></Server>",
     Failure::NONE,
     {"<Server><Enabled>false</Enabled><Port>32</Port></Server>"},
     nullptr},
    {"PortOf16BitsAtMost",
     "",
     "<Server><Port>65535</Port></Server>",
     Failure::NONE,
     {"<Server><Enabled>false</Enabled><Port>65535</Port></Server>"},
     nullptr},
    {"PortBeyond16BitsRefused",
     "<Server><Port>4464</Port></Server>",
     "<Server><Port>70000</Port></Server>",
     Failure::CONVERSION,
     {"<Server><Enabled>false</Enabled><Port>4464</Port></Server>"},
     nullptr},
    {"EmptyBindingNotWritten",
     "<Server><Binding>host</Binding></Server>",
     "<Server><Binding></Binding></Server>",
     Failure::NONE,
     {DEFAULT_SERVER},
     nullptr},
    {"BindingAfterPort",
     "",
     "<Server><Binding>10.0.0.1</Binding><Port>80</Port></Server>",
     Failure::NONE,
     {"<Server><Enabled>false</Enabled><Port>80</Port><Binding>10.0.0.1</Binding></Server>"},
     nullptr},
    {"TwoPortsKeepWhatCameBefore",
     "",
     "<Server><Enabled>1</Enabled><Port>1</Port><Port>2</Port><Binding>b</Binding></Server>",
     Failure::NOT_UNIQUE,
     {"<Server><Enabled>true</Enabled><Port>51400</Port></Server>"},
     nullptr},
    {"TwoServers", "", "<Server/><Server/>", Failure::NOT_UNIQUE, {DEFAULT_SERVER}, nullptr},
    {"CentralIdHexadecimal",
     "<Systems><Velmora Id=\"1\"><Protocols><Quenor><CentralId>5</CentralId></Quenor>"
     "</Protocols></Velmora></Systems>",
     "<Systems><Velmora "
     "Id=\"1\"><Protocols><Quenor><CentralId>h2045F</CentralId></Quenor></Protocols></Velmora>"
     "</Systems>",
     Failure::NONE,
     {"<CentralId>132191</CentralId>"},
     nullptr},
    {"ProtocolsInAnyOrder",
     BOTH,
     "<Systems><Velmora Id=\"1\"><Protocols><Quenor><Enabled>yes</Enabled></Quenor>"
     "<Dcc><ReverseSwitch>1</ReverseSwitch></Dcc><Motorola><Dip3>true</Dip3></Motorola>"
     "<ShortRefreshLimit>12</ShortRefreshLimit><ShortRefresh>2</ShortRefresh></Protocols></Velmora></"
     "Systems>",
     Failure::NONE,
     {"<Protocols><ShortRefresh>2</ShortRefresh><ShortRefreshLimit>12</ShortRefreshLimit><Motorola><Dip1>0</"
      "Dip1>"
      "<Dip2>1</Dip2><Dip3>1</Dip3><MfdRefresh>0</MfdRefresh><ReverseSwitch>0</ReverseSwitch></Motorola>"
      "<Dcc><ReverseSwitch>1</ReverseSwitch></Dcc><Quenor><Enabled>1</Enabled><CentralId>132191</CentralId>"
      "</Quenor></Protocols>"},
     "1:1 2:2"},
    {"ProtocolsWithoutQuenorKeepMfx",
     "<Systems><Velmora Id=\"1\"><Protocols><Quenor><Enabled>1</Enabled><CentralId>7</CentralId></Quenor>"
     "</Protocols></Velmora></Systems>",
     "<Systems><Velmora Id=\"1\"><Protocols><ShortRefresh>1</ShortRefresh></Protocols></Velmora></Systems>",
     Failure::NONE,
     {"<ShortRefresh>1</ShortRefresh>", "<Quenor><Enabled>1</Enabled><CentralId>7</CentralId>"},
     nullptr},
    {"TwoDip1KeepWhatCameBeforeMotorola",
     BOTH,
     "<Systems><Velmora Id=\"1\"><Port>5</Port><Protocols><ShortRefresh>1</ShortRefresh>"
     "<Motorola><Dip2>0</Dip2><Dip1>1</Dip1><Dip1>1</Dip1></Motorola><Dcc><ReverseSwitch>1</ReverseSwitch></"
     "Dcc>"
     "<Quenor><Enabled>1</Enabled></Quenor></Protocols></Velmora></Systems>",
     Failure::NOT_UNIQUE,
     {"<Velmora Id=\"1\"><Enabled>0</Enabled><Port>5</Port>",
      "<Protocols><ShortRefresh>1</ShortRefresh><ShortRefreshLimit>10</ShortRefreshLimit>"
      "<Motorola><Dip1>0</Dip1><Dip2>1</Dip2><Dip3>0</Dip3>",
      "<Dcc><ReverseSwitch>0</ReverseSwitch></Dcc><Quenor><Enabled>0</Enabled>"},
     "1:1 2:2"},
    {"VelmoraBoolsWrittenAsDigits",
     BOTH,
     "<Systems><Velmora Id=\"1\"><Enabled>true</Enabled><Protocols><Motorola><Dip2>no</Dip2></Motorola>"
     "</Protocols></Velmora></Systems>",
     Failure::NONE,
     {"<Velmora Id=\"1\"><Enabled>1</Enabled>", "<Dip2>0</Dip2>"},
     nullptr},
    {"UnknownAndEmptyProtocolIdsKept",
     BOTH,
     "<Systems><Velmora Id=\"1\"><DefaultLocoProtocol>XYZ</DefaultLocoProtocol>"
     "<DefaultDecoderProtocol></DefaultDecoderProtocol></Velmora></Systems>",
     Failure::NONE,
     {"<DefaultLocoProtocol>XYZ</DefaultLocoProtocol><DefaultDecoderProtocol></DefaultDecoderProtocol>"},
     nullptr},
    {"Hsi88EnabledWrittenAsDigit",
     BOTH,
     "<Systems><Hsi88 Id=\"2\"><Enabled>true</Enabled></Hsi88></Systems>",
     Failure::NONE,
     {"<Hsi88 Id=\"2\"><Enabled>1</Enabled>"},
     nullptr},
    {"PortTypeWrittenAsGiven",
     BOTH,
     "<Systems><Hsi88 Id=\"2\"><PortType>com</PortType></Hsi88></Systems>",
     Failure::NONE,
     {"<PortType>com</PortType>"},
     nullptr},
    {"ModulsOfUnknownBusIgnored",
     BOTH,
     "<Systems><Hsi88 Id=\"2\"><Moduls Port=\"right\">9</Moduls><Moduls Port=\"Left \">9</Moduls>"
     "<Moduls Port=\"Top\">9</Moduls></Hsi88></Systems>",
     Failure::NONE,
     {DEFAULT_MODULS},
     nullptr},
    {"LaterModulsWin",
     BOTH,
     "<Systems><Hsi88 Id=\"2\"><Moduls Port=\"Right\">2</Moduls><Moduls Port=\"Right\">5</Moduls></Hsi88>"
     "</Systems>",
     Failure::NONE,
     {"<Moduls Port=\"Left\">0</Moduls><Moduls Port=\"Middle\">0</Moduls><Moduls Port=\"Right\">5"},
     nullptr},
    {"ModulsWithoutTextIsZero",
     "<Systems><Hsi88 Id=\"2\"><Moduls Port=\"Middle\">3</Moduls></Hsi88></Systems>",
     "<Systems><Hsi88 Id=\"2\"><Moduls Port=\"Middle\"/></Hsi88></Systems>",
     Failure::NONE,
     {DEFAULT_MODULS},
     nullptr},
    {"ModulsAbove255Kept",
     BOTH,
     "<Systems><Hsi88 Id=\"2\"><Moduls Port=\"Left\">300</Moduls></Hsi88></Systems>",
     Failure::NONE,
     {"<Moduls Port=\"Left\">300</Moduls>"},
     nullptr},
    {"ModulsWithoutBusKeepsWhatCameBefore",
     BOTH,
     "<Systems><Hsi88 Id=\"2\"><Enabled>1</Enabled><Moduls Port=\"Left\">4</Moduls><Moduls>3</Moduls>"
     "</Hsi88></Systems>",
     Failure::NULL_POINTER,
     {"<Hsi88 Id=\"2\"><Enabled>1</Enabled>", "<Moduls Port=\"Left\">4</Moduls>"},
     "1:1 2:2"},
    {"ModulsCountNotANumber",
     BOTH,
     "<Systems><Hsi88 Id=\"2\"><Moduls Port=\"Left\">x</Moduls></Hsi88></Systems>",
     Failure::CONVERSION,
     {DEFAULT_MODULS},
     nullptr},
    {"TwoPortTypes",
     BOTH,
     "<Systems><Hsi88 Id=\"2\"><Enabled>1</Enabled><PortType>com</PortType><PortType>usb</PortType></Hsi88>"
     "</Systems>",
     Failure::NOT_UNIQUE,
     {"<Hsi88 Id=\"2\"><Enabled>1</Enabled><PortType>usb</PortType>"},
     nullptr},

    // Merging the systems.
    {"SystemsWrittenById",
     "",
     "<Systems><Hsi88 Id=\"2\"/><Velmora Id=\"1\"/></Systems>",
     Failure::NONE,
     {"<Systems><Velmora Id=\"1\">", "</Velmora><Hsi88 Id=\"2\">"},
     "1:1 2:2"},
    {"SystemWithoutIdSkipped",
     "",
     "<Systems><Velmora><Port>2</Port></Velmora></Systems>",
     Failure::NONE,
     {"<Systems/>"},
     ""},
    {"UnknownNameWithNewIdSkipped",
     "",
     "<Systems><Loco Id=\"3\"/>text<!--c--><Hsi88 Id=\"4\"/></Systems>",
     Failure::NONE,
     {},
     "4:2"},
    {"Hsi88OnVelmoraIdUpdatesTheVelmora",
     "<Systems><Velmora Id=\"1\"/></Systems>",
     "<Systems><Hsi88 Id=\"1\"><Enabled>1</Enabled><Port>7</Port><PortType>com</PortType></Hsi88></Systems>",
     Failure::NONE,
     {"<Systems><Velmora Id=\"1\"><Enabled>1</Enabled><Port>7</Port>"},
     "1:1"},
    {"VelmoraOnHsi88IdUpdatesTheHsi88",
     "<Systems><Hsi88 Id=\"1\"/></Systems>",
     "<Systems><Velmora Id=\"1\"><Port>7</Port></Velmora></Systems>",
     Failure::NONE,
     {"<Systems><Hsi88 Id=\"1\"><Enabled>0</Enabled><PortType>usb</PortType><Port>7</Port>"},
     "1:2"},
    {"SameIdTwiceSecondWins",
     "",
     "<Systems><Velmora Id=\"4\"><Port>2</Port><ShortCircuitDelay>30</ShortCircuitDelay></Velmora>"
     "<Velmora Id=\"4\"><Port>3</Port></Velmora></Systems>",
     Failure::NONE,
     {"<Velmora Id=\"4\"><Enabled>0</Enabled><Port>3</Port><ShortCircuitDelay>30<"},
     "4:1"},
    {"BadIdKeepsTheSystemsBeforeIt",
     "",
     "<Systems><Velmora Id=\"1\"/><Velmora Id=\"x1\"/><Hsi88 Id=\"2\"/></Systems>",
     Failure::CONVERSION,
     {"<Velmora Id=\"1\">"},
     "1:1"},
    {"NewSystemFailingItsReadStays",
     "",
     "<Systems><Hsi88 Id=\"9\"><Enabled>1</Enabled><Port>x</Port></Hsi88><Velmora Id=\"1\"/></Systems>",
     Failure::CONVERSION,
     {"<Hsi88 Id=\"9\"><Enabled>1</Enabled><PortType>usb</PortType><Port>1</Port>"},
     "9:2"},
    {"HexadecimalIdAndIdZero",
     "",
     "<Systems><Velmora Id=\"h3\"/><Hsi88 Id=\"0\"/></Systems>",
     Failure::NONE,
     {"<Hsi88 Id=\"0\">", "<Velmora Id=\"3\">"},
     "0:2 3:1"},
    {"AbsentSystemsKeepsAll", BOTH, "<Server/>", Failure::NONE, {}, "1:1 2:2"},
    {"EmptySystemsKeepsAll", BOTH, "<Systems/>", Failure::NONE, {}, "1:1 2:2"},
    {"TwoSystemsElements",
     BOTH,
     "<Systems/><Systems><Velmora Id=\"5\"/></Systems>",
     Failure::NOT_UNIQUE,
     {},
     "1:1 2:2"},
};

// Lets gtest print a case by its name rather than dumping the raw bytes of the struct.
void PrintTo(const UpdateCase& c, std::ostream* os) {
    *os << c.name;
}

class UpdateTable : public testing::TestWithParam<UpdateCase> {};

// Matches the expected failure to the exception's dynamic type. For NULL_POINTER the message must
// also match. NONE falls through to false, but NONE cases never reach a catch block.
bool failsAs(Failure failure, const std::exception& e) {
    switch (failure) {
    case Failure::CONVERSION:
        return dynamic_cast<const vorn::DataConverterException*>(&e) != nullptr;
    case Failure::NOT_UNIQUE:
        return dynamic_cast<const vorn::XmlNameNotUniqueException*>(&e) != nullptr;
    case Failure::NULL_POINTER:
        return dynamic_cast<const vorn::NullPointerException*>(&e) != nullptr &&
               std::string(e.what()) == "Nullpointer is used.";
    default:
        return false;
    }
}

// Plays the frame's part in a Set of Config: check first, update only what passed.
TEST_P(UpdateTable, CheckThenUpdate) {
    // c.before is applied with update directly, so a "before" body that throws would fail the case
    // before the body under test runs.
    const UpdateCase& c = GetParam();
    ConfigService service;
    apply(service, c.before);
    std::string beforeText = line(service.toXml());
    Element input = parse(std::string("<Service>") + c.input + "</Service>");

    if (c.failure == Failure::NONE) {
        // The checked result is rendered before update runs, so it is a snapshot of what check
        // promised. Update must then produce exactly that text.
        std::string checked = line(service.check(input));
        EXPECT_EQ(line(service.toXml()), beforeText) << "check changed the live objects";
        service.update(input);
        EXPECT_EQ(line(service.toXml()), checked);
    } else {
        // The check message is kept so that update can be required to fail with the same text,
        // meaning check and update stop at the same element for the same reason.
        std::string checkText;
        try {
            service.check(input);
            ADD_FAILURE() << "check passed";
        } catch (const std::exception& e) {
            EXPECT_TRUE(failsAs(c.failure, e)) << e.what();
            checkText = e.what();
        }
        // Even when check throws partway through, the live text must match the state from before
        // the check.
        EXPECT_EQ(line(service.toXml()), beforeText) << "check changed the live objects";
        try {
            service.update(input);
            ADD_FAILURE() << "update passed";
        } catch (const std::exception& e) {
            EXPECT_TRUE(failsAs(c.failure, e)) << e.what();
            EXPECT_EQ(e.what(), checkText);
        }
    }

    // Runs for both outcomes. After a failure these fragments show the partial update that the
    // live objects kept.
    std::string written = line(service.toXml());
    for (const char* fragment : c.written) {
        EXPECT_NE(written.find(fragment), std::string::npos) << fragment << "\nnot in\n" << written;
    }
    // A null expectation skips this check, while an empty string demands that no system is left,
    // as in SystemWithoutIdSkipped.
    if (c.systems != nullptr) {
        EXPECT_EQ(systemsOf(service), c.systems);
    }
}

// Each test instance is named after its case, so every name in the table has to be unique and
// usable as a gtest parameter name.
INSTANTIATE_TEST_SUITE_P(ConfigService, UpdateTable, testing::ValuesIn(updateCases),
                         [](const testing::TestParamInfo<UpdateCase>& testInfo) {
                             return testInfo.param.name;
                         });

// Updating existing ids changes the objects already in the map rather than replacing them, and a
// new id adds an entry.
TEST(ConfigService, SystemsStayTheSameObjects) {
    ConfigService service;
    apply(service, BOTH);
    ConfigSystems::SystemMap first = service.getConfigSystems().getConfigSystems();

    apply(service, "<Systems><Velmora Id=\"1\"><DefaultLocoProtocol>DCC14</DefaultLocoProtocol></Velmora>"
                   "<Velmora Id=\"3\"/></Systems>");
    ConfigSystems::SystemMap second = service.getConfigSystems().getConfigSystems();
    ASSERT_EQ(second.size(), 3u);
    // The test expects == on the two pointers to hold for ids present before and after, and the
    // held pointer must show the new DCC14 value.
    EXPECT_TRUE(second.at(1) == first.at(1));
    EXPECT_TRUE(second.at(2) == first.at(2));
    // A holder of the entry sees the update.
    vorn::Pointer<ConfigVelmora> held = first.at(1);
    EXPECT_EQ(held->getDefaultLocoProtocol(), "DCC14");

    // The map handed out is a copy: changing it changes nothing live.
    first.clear();
    EXPECT_EQ(systemsOf(service), "1:1 2:2 3:1");
}

TEST(ConfigService, PartsReadOnTheirOwn) {
    // A system's configuration also works outside a service, with a lock of its own.
    ConfigHsi88 hsi88;
    // The Id attribute of the input does not appear in the expected output, which starts with a
    // bare Hsi88 element, unlike the service's output.
    hsi88.update(parse("<Hsi88 Id=\"7\"><PortType>Com</PortType><Moduls Port=\"Right\">2</Moduls></Hsi88>"));
    // The getter gives "COM" for the given "Com", while the expected toXml text keeps "Com" as it
    // was given.
    EXPECT_EQ(hsi88.getPortType(), "COM");
    EXPECT_EQ(line(hsi88.toXml()), "<Hsi88><Enabled>0</Enabled><PortType>Com</PortType><Port>1</Port>"
                                   "<Moduls Port=\"Left\">0</Moduls><Moduls Port=\"Middle\">0</Moduls>"
                                   "<Moduls Port=\"Right\">2</Moduls></Hsi88>");

    ConfigVelmora velmora;
    // getConfigProtocols returns a reference, so the update reaches the protocols held by this
    // velmora.
    velmora.getConfigProtocols().update(
        parse("<Protocols><Dcc><ReverseSwitch>1</ReverseSwitch></Dcc></Protocols>"));
    EXPECT_TRUE(velmora.getConfigProtocols().getConfigDccFormat().isReverseSwitch());
    EXPECT_EQ(velmora.getSystemType(), VELMORA);
}

// Readers on other threads while a client's Set of Config rewrites the tree: every value read must be
// one that was written, and toXml one whole state.
TEST(ConfigService, ReadersSeeWholeValuesWhileUpdatesRun) {
    ConfigService service;
    apply(service, BOTH);
    // The pointers are taken before any update. Because updates keep the same objects, the readers
    // watch the live entries throughout.
    ConfigSystems::SystemMap initial = service.getConfigSystems().getConfigSystems();
    vorn::Pointer<ConfigVelmora> velmora = initial.at(1);
    vorn::Pointer<ConfigHsi88> hsi88 = initial.at(2);
    ConfigServer& server = service.getConfigServer();

    struct State {
        std::string binding, loco, portType;
    };
    // The first is the state before any update.
    const State states[] = {{"", "M2", "usb"}, {"192.168.100.200", "DCC128", "com"}, {"a", "M2", "usb"}};
    const int updates = 1000;
    std::vector<Element> inputs;
    for (int i = 0; i < updates; ++i) {
        const State& s = states[1 + i % 2];
        std::string body = "<Server><Binding>" + s.binding +
                           "</Binding></Server><Systems><Velmora Id=\"1\">" + "<DefaultLocoProtocol>" +
                           s.loco + "</DefaultLocoProtocol></Velmora><Hsi88 Id=\"2\">" + "<PortType>" +
                           s.portType + "</PortType></Hsi88>";
        // A new system now and then; odd ids are HSI-88s.
        if (i % 8 == 0) {
            int id = 100 + i / 8;
            const char* kind = id % 2 == 1 ? "Hsi88" : "Velmora";
            body += std::string("<") + kind + " Id=\"" + std::to_string(id) + "\"/>";
        }
        // The body leaves Systems open so that the optional new system can join it, and the
        // element is closed here.
        inputs.push_back(parse("<Service>" + body + "</Systems></Service>"));
    }

    std::atomic<int> started{0};
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    // Readers never assert directly. Each failed expectation only bumps an atomic counter, which
    // the main thread checks once all threads are joined.
    auto count = [&](bool ok) {
        if (!ok) {
            ++wrong;
        }
    };
    // Accepts a value only if it equals that field in one of the three states. The port type is
    // compared in upper case because the getter hands it out that way.
    auto oneOf = [&](const std::string& value, std::string State::*field, bool upper) {
        for (const State& s : states) {
            std::string expected = s.*field;
            if (upper) {
                expected = vorn::DataConverter::toUpper(expected);
            }
            if (value == expected) {
                return true;
            }
        }
        return false;
    };

    std::vector<std::thread> readers;
    // Reads each getter on its own. A torn or half-written string would match none of the states.
    readers.emplace_back([&] {
        ++started;
        while (!done) {
            count(oneOf(server.getBinding(), &State::binding, false));
            count(oneOf(velmora->getDefaultLocoProtocol(), &State::loco, false));
            count(oneOf(hsi88->getPortType(), &State::portType, true));
        }
    });
    readers.emplace_back([&] {
        ++started;
        std::size_t seen = 0;
        while (!done) {
            // The map is never allowed to shrink between reads, since updates only add systems.
            ConfigSystems::SystemMap systems = service.getConfigSystems().getConfigSystems();
            count(systems.size() >= seen);
            seen = systems.size();
            for (auto& entry : systems) {
                // Id 1 is odd but is a Velmora, so ids 1 and 2 are matched first. Among the added
                // ids, odd ones are Hsi88 (type 2) and even ones are Velmora (type 1).
                unsigned int type = entry.first == 1       ? 1
                                    : entry.first == 2     ? 2
                                    : entry.first % 2 == 1 ? 2
                                                           : 1;
                count(entry.second->getSystemType() == type);
            }
        }
    });
    readers.emplace_back([&] {
        ++started;
        while (!done) {
            std::string text = line(service.toXml());
            bool whole = false;
            for (const State& s : states) {
                // With an empty binding, nothing may stand between Port and the end of Server.
                // Anchoring on Port 51400 makes a binding from one state impossible to confuse
                // with another state's.
                std::string binding = s.binding.empty() ? "" : "<Binding>" + s.binding + "</Binding>";
                // A text passes only if the binding, the loco protocol and the port type of a
                // single state all appear together.
                whole =
                    whole || (text.find("<Port>51400</Port>" + binding + "</Server>") != std::string::npos &&
                              text.find("<DefaultLocoProtocol>" + s.loco + "<") != std::string::npos &&
                              text.find("<PortType>" + s.portType + "<") != std::string::npos);
            }
            count(whole);
        }
    });

    // Updates start only after every reader has entered its loop, so reads overlap the writes.
    while (started < static_cast<int>(readers.size())) {
        std::this_thread::yield();
    }
    for (Element& input : inputs) {
        service.update(input);
    }
    // Set once every update has returned. Each reader finishes its current pass and then leaves
    // its loop.
    done = true;
    for (std::thread& reader : readers) {
        reader.join();
    }

    EXPECT_EQ(wrong, 0);
    // The two starting systems plus the 125 added during the run, so 127 entries.
    EXPECT_EQ(service.getConfigSystems().getConfigSystems().size(), 2u + updates / 8);
}

} // namespace
