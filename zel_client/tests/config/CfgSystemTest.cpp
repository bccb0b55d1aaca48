// The configuration objects of the digital systems: what they read from the service's elements and
// what they write back.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vorn/core/Pointer.h"
#include "zel_client/config/CfgHsi88.h"
#include "zel_client/config/CfgVelmora.h"
#include "zel_client/tests/ClientRig.h"
#include "zel_client/tests/doubles/XmlText.h"

namespace {

using rig::outcome;
using xmltext::parse;
using xmltext::text;
using zel_client::CfgHsi88;
using zel_client::CfgVelmora;
using zel_client::CfgVelmoraProtocols;

// Renders a flag as one digit so that the expected value strings stay short and comparable.
std::string flag(bool on) {
    return on ? "1" : "0";
}

// enabled, port type, port, modules left, middle, right.
std::string valuesOf(const CfgHsi88& hsi) {
    // Joins all values read into one string, so that a single EXPECT_EQ per case covers every
    // getter. For example, "1 0 4 0/31/0" means enabled, port type 0, port 4 and 31 modules on the
    // middle bus.
    return flag(hsi.isEnabled()) + " " + std::to_string(hsi.getPortType()) + " " +
           std::to_string(hsi.getPort()) + " " + std::to_string(hsi.getModulsLeft()) + "/" +
           std::to_string(hsi.getModulsMiddle()) + "/" + std::to_string(hsi.getModulsRight());
}

// The station's own values | short refresh and limit | Motorola Dip1 Dip2 Dip3 MfdRefresh ReverseSwitch
// | DCC ReverseSwitch | mfx enabled and central id.
std::string valuesOf(CfgVelmora& station) {
    // The five Motorola flags are joined without spaces: "01000" means only Dip2 is set.
    CfgVelmoraProtocols& protocols = station.getProtocols();
    auto& motorola = protocols.getMotorola();
    return flag(station.isEnabled()) + " " + std::to_string(station.getPort()) + " " +
           std::to_string(station.getShortCircuitDelay()) + " " + station.getDefaultLocoProtocol() + " " +
           station.getDefaultDecoderProtocol() + " " + flag(station.isSaveDecoderStates()) + " | " +
           std::to_string(protocols.getShortRefresh()) + " " +
           std::to_string(protocols.getShortRefreshLimit()) + " | " + flag(motorola.isDip1()) +
           flag(motorola.isDip2()) + flag(motorola.isDip3()) + flag(motorola.isMfdRefresh()) +
           flag(motorola.isReverseSwitch()) + " | " + flag(protocols.getDcc().isReverseSwitch()) + " | " +
           flag(protocols.getQuenor().isEnabled()) + " " +
           std::to_string(protocols.getQuenor().getCentralId());
}

// Always writes the buses in the order Left, Middle, Right. This is the order toXml is expected to
// use, so that whole written texts can be compared.
std::string moduls(int left, int middle, int right) {
    return "<Moduls Port=\"Left\">" + std::to_string(left) + "</Moduls><Moduls Port=\"Middle\">" +
           std::to_string(middle) + "</Moduls><Moduls Port=\"Right\">" + std::to_string(right) + "</Moduls>";
}

// One reading case: the element parsed, the values expected from valuesOf and the exact text
// expected from toXml.
struct Case {
    std::string element;
    std::string values;
    std::string written;
};

// Each case reads one element into a fresh CfgHsi88, then compares the values read and the XML
// written back. For "<Hsi88/>" the values are "0 0 1 0/0/0", and the written form holds Enabled
// and Port with all three Moduls at 0 but no PortType.
TEST(CfgSystemTest, Hsi88ReadsAndWritesItsValues) {
    // Enabled and Port lead every written Hsi88, even when the element read had neither.
    const std::string defaults = "<Enabled>0</Enabled><Port>1</Port>";
    // Cases traced: "usb" and "Com" are matched without regard to case and become types 1 and 2,
    // written back as "USB" and "COM". "serial" falls back to 0, and then no PortType is written.
    // When two Moduls name the same Port, the later one wins (1, then 3, gives 3). A lowercase
    // "left" and a Moduls without Port are both ignored. The root's name is not checked ("Velmora"
    // is read). " TRUE " with spaces reads as enabled, and the unknown Other is skipped.
    const std::vector<Case> cases = {
        {"<Hsi88/>", "0 0 1 0/0/0", "<Hsi88>" + defaults + moduls(0, 0, 0) + "</Hsi88>"},
        {"<Hsi88 Id=\"2\"><PortType>usb</PortType></Hsi88>", "0 1 1 0/0/0",
         "<Hsi88>" + defaults + "<PortType>USB</PortType>" + moduls(0, 0, 0) + "</Hsi88>"},
        {"<Hsi88><PortType>Com</PortType></Hsi88>", "0 2 1 0/0/0",
         "<Hsi88>" + defaults + "<PortType>COM</PortType>" + moduls(0, 0, 0) + "</Hsi88>"},
        {"<Hsi88><PortType>serial</PortType></Hsi88>", "0 0 1 0/0/0",
         "<Hsi88>" + defaults + moduls(0, 0, 0) + "</Hsi88>"},
        {"<Hsi88><Moduls Port=\"Left\">1</Moduls><Moduls Port=\"Left\">3</Moduls></Hsi88>", "0 0 1 3/0/0",
         "<Hsi88>" + defaults + moduls(3, 0, 0) + "</Hsi88>"},
        {"<Hsi88><Moduls Port=\"left\">4</Moduls><Moduls>5</Moduls><Moduls Port=\"Right\">2</Moduls></Hsi88>",
         "0 0 1 0/0/2", "<Hsi88>" + defaults + moduls(0, 0, 2) + "</Hsi88>"},
        {"<Velmora><Enabled> TRUE </Enabled><Port>4</Port><Other/><Moduls "
         "Port=\"Middle\">31</Moduls></Velmora>",
         "1 0 4 0/31/0", "<Hsi88><Enabled>1</Enabled><Port>4</Port>" + moduls(0, 31, 0) + "</Hsi88>"},
    };
    // Streaming the element into each expectation names the failing case in the test output.
    for (const Case& c : cases) {
        CfgHsi88 hsi(parse(c.element));
        EXPECT_EQ(c.values, valuesOf(hsi)) << c.element;
        EXPECT_EQ(c.written, text(hsi.toXml())) << c.element;
    }
}

TEST(CfgSystemTest, Hsi88SettersAndAnotherReading) {
    CfgHsi88 hsi(parse("<Hsi88><Enabled>1</Enabled><Port>3</Port><PortType>COM</PortType></Hsi88>"));
    // A port type outside the known ones is kept and returned by the getter as 7. However, toXml
    // then writes no PortType, in the same way as for type 0.
    hsi.setPortType(static_cast<CfgHsi88::PortType>(7));
    hsi.setModulsRight(40);
    EXPECT_EQ("1 7 3 0/0/40", valuesOf(hsi));
    EXPECT_EQ("<Hsi88><Enabled>1</Enabled><Port>3</Port>" + moduls(0, 0, 40) + "</Hsi88>", text(hsi.toXml()));
    hsi.setPortType(CfgHsi88::PORT_TYPE_USB);
    EXPECT_EQ("<Hsi88><Enabled>1</Enabled><Port>3</Port><PortType>USB</PortType>" + moduls(0, 0, 40) +
                  "</Hsi88>",
              text(hsi.toXml()));
    // A second reading does not merge with the first. Every value the element lacks returns to its
    // default: enabled 1 becomes 0, type USB becomes 0, and right 40 becomes 0.
    hsi.parseXml(parse("<Hsi88><Port>2</Port></Hsi88>"));
    EXPECT_EQ("0 0 2 0/0/0", valuesOf(hsi));
}

TEST(CfgSystemTest, Hsi88ThatCannotBeReadIsNotMade) {
    // Text that is not a valid number or flag is expected to fail with a message beginning
    // "converter: ". A repeated single-valued element is expected to fail with "exception: ".
    // Repeated Moduls are the exception to this rule, since the reading test accepts them.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<Hsi88><Port>one</Port></Hsi88>", "converter: "},
        {"<Hsi88><Enabled>maybe</Enabled></Hsi88>", "converter: "},
        {"<Hsi88><Moduls Port=\"Left\">-</Moduls></Hsi88>", "converter: "},
        {"<Hsi88><Enabled>1</Enabled><Enabled>1</Enabled></Hsi88>", "exception: "},
        {"<Hsi88><PortType>USB</PortType><PortType>COM</PortType></Hsi88>", "exception: "},
    };
    for (const auto& c : cases)
        EXPECT_THAT(outcome([&] { CfgHsi88 hsi(parse(c.first)); }), ::testing::StartsWith(c.second))
            << c.first;
    // A null element is expected to fail as well, with the outcome "null".
    EXPECT_EQ("null", outcome([] { CfgHsi88 hsi{vorn::Pointer<vorn::XmlElement>()}; }));
}

// What the protocols write when nothing was read for them: of the Motorola flags, only Dip2 is on
// by default.
const std::string defaultFormats =
    "<Motorola><Dip1>0</Dip1><Dip2>1</Dip2><Dip3>0</Dip3><MfdRefresh>0</MfdRefresh>"
    "<ReverseSwitch>0</ReverseSwitch></Motorola><Dcc><ReverseSwitch>0</ReverseSwitch>"
    "</Dcc><Quenor><Enabled>0</Enabled><CentralId>132191</CentralId></Quenor>";

// Wraps the station's own elements and its protocol elements in the layout that CfgVelmora reads
// and writes.
std::string station(const std::string& own, const std::string& protocols) {
    return "<Velmora>" + own + "<Protocols>" + protocols + "</Protocols></Velmora>";
}

TEST(CfgSystemTest, VelmoraReadsAndWritesItsValuesAndItsFormats) {
    const std::string defaults = "<Enabled>0</Enabled><Port>1</Port><ShortCircuitDelay>20</ShortCircuitDelay>"
                                 "<DefaultLocoProtocol>M2</DefaultLocoProtocol><DefaultDecoderProtocol>M"
                                 "</DefaultDecoderProtocol><SaveDecoderStates>0</SaveDecoderStates>";
    const std::string refresh = "<ShortRefresh>0</ShortRefresh><ShortRefreshLimit>10</ShortRefreshLimit>";
    // As the service sends it.
    const std::string service =
        "<Enabled>1</Enabled><Port>0</Port><ShortCircuitDelay>200</ShortCircuitDelay><DefaultLocoProtocol>D2"
        "</DefaultLocoProtocol><DefaultDecoderProtocol>D</DefaultDecoderProtocol><SaveDecoderStates>1"
        "</SaveDecoderStates>";
    const std::string serviceFormats =
        "<ShortRefresh>2</ShortRefresh><ShortRefreshLimit>30</ShortRefreshLimit><Motorola><Dip1>1</"
        "Dip1><Dip2>0"
        "</Dip2><Dip3>1</Dip3><MfdRefresh>1</MfdRefresh><ReverseSwitch>1</ReverseSwitch></Motorola><Dcc>"
        "<ReverseSwitch>1</ReverseSwitch></Dcc><Quenor><Enabled>1</Enabled><CentralId>4294967295</CentralId>"
        "</Quenor>";
    // An empty Protocols and no Protocols at all give the same defaults. The Id attribute is
    // ignored, and the service's own form is written back exactly. "true" and "yes" read as set.
    // The unknown protocol name Z9 is kept as given. An empty DefaultDecoderProtocol reads as an
    // empty string, which is why the values show two spaces, and it is written back as an empty
    // element.
    const std::vector<Case> cases = {
        {"<Velmora><Protocols/></Velmora>", "0 1 20 M2 M 0 | 0 10 | 01000 | 0 | 0 132191",
         station(defaults, refresh + defaultFormats)},
        {"<Velmora/>", "0 1 20 M2 M 0 | 0 10 | 01000 | 0 | 0 132191",
         station(defaults, refresh + defaultFormats)},
        {"<Velmora Id=\"1\">" + service + "<Protocols>" + serviceFormats + "</Protocols></Velmora>",
         "1 0 200 D2 D 1 | 2 30 | 10111 | 1 | 1 4294967295", station(service, serviceFormats)},
        {"<Velmora><SaveDecoderStates>true</SaveDecoderStates><DefaultLocoProtocol>Z9</DefaultLocoProtocol>"
         "<DefaultDecoderProtocol/></Velmora>",
         "0 1 20 Z9  1 | 0 10 | 01000 | 0 | 0 132191",
         "<Velmora><Enabled>0</Enabled><Port>1</Port><ShortCircuitDelay>20</"
         "ShortCircuitDelay><DefaultLocoProtocol>Z9"
         "</DefaultLocoProtocol><DefaultDecoderProtocol/><SaveDecoderStates>1</"
         "SaveDecoderStates><Protocols>" +
             refresh + defaultFormats + "</Protocols></Velmora>"},
        {"<Velmora><Protocols><Quenor><Enabled>yes</Enabled></Quenor><Dcc/></Protocols></Velmora>",
         "0 1 20 M2 M 0 | 0 10 | 01000 | 0 | 1 132191",
         station(defaults,
                 refresh + "<Motorola><Dip1>0</Dip1><Dip2>1</Dip2><Dip3>0</Dip3><MfdRefresh>0</MfdRefresh>"
                           "<ReverseSwitch>0</ReverseSwitch></Motorola><Dcc><ReverseSwitch>0</ReverseSwitch>"
                           "</Dcc><Quenor><Enabled>1</Enabled><CentralId>132191</CentralId></Quenor>")},
    };
    // Unlike the Hsi88 cases, the written text here must match in full, including the order of the
    // protocol sections.
    for (const Case& c : cases) {
        CfgVelmora velmora(parse(c.element));
        EXPECT_EQ(c.values, valuesOf(velmora)) << c.element;
        EXPECT_EQ(c.written, text(velmora.toXml())) << c.element;
    }
}

TEST(CfgSystemTest, VelmoraFormatsChangeThroughTheStationAndAnotherReading) {
    // Only Dip1 and Dip2 are given, so Dip3, MfdRefresh and ReverseSwitch keep their defaults of
    // 0, which gives "10000"; the CentralId read is 77.
    CfgVelmora velmora(parse(station("", "<Motorola><Dip1>1</Dip1><Dip2>0</Dip2></Motorola>"
                                         "<Quenor><CentralId>77</CentralId></Quenor>")));
    EXPECT_EQ("0 1 20 M2 M 0 | 0 10 | 10000 | 0 | 0 77", valuesOf(velmora));
    // getProtocols and its getters hand out the station's own objects, so changes made through
    // them show in the next toXml.
    velmora.getProtocols().getMotorola().setDip3(true);
    velmora.getProtocols().getQuenor().setCentralId(12);
    velmora.setShortCircuitDelay(500);
    EXPECT_THAT(text(velmora.toXml()), ::testing::HasSubstr("<ShortCircuitDelay>500</ShortCircuitDelay>"));
    EXPECT_THAT(text(velmora.toXml()),
                ::testing::HasSubstr("<Motorola><Dip1>1</Dip1><Dip2>0</Dip2><Dip3>1</Dip3>"));
    EXPECT_THAT(text(velmora.toXml()), ::testing::HasSubstr("<CentralId>12</CentralId>"));

    // A Protocols without Motorola sets the Motorola defaults again; a Quenor without CentralId keeps it.
    velmora.parseXml(parse(station("", "<Quenor><Enabled>1</Enabled></Quenor>")));
    // ShortCircuitDelay is back at 20, not the 500 set before, so the station's own values are
    // reset by every reading. Quenor Enabled reads as 1.
    EXPECT_EQ("0 1 20 M2 M 0 | 0 10 | 01000 | 0 | 1 12", valuesOf(velmora));
    // No Protocols at all leaves the formats as they are.
    velmora.getProtocols().getDcc().setReverseSwitch(true);
    velmora.parseXml(parse("<Velmora><Port>2</Port></Velmora>"));
    EXPECT_EQ("0 2 20 M2 M 0 | 0 10 | 01000 | 1 | 1 12", valuesOf(velmora));
}

// The CentralId 4294967296 is one past the largest 32-bit unsigned value, and a ReverseSwitch of 2
// is not a flag; both are expected to fail with "converter: ". A second Protocols or a second Dip1
// is expected to fail with "exception: ".
TEST(CfgSystemTest, VelmoraThatCannotBeReadIsNotMade) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<Velmora><ShortCircuitDelay>long</ShortCircuitDelay></Velmora>", "converter: "},
        {"<Velmora><Protocols><ShortRefresh>x1</ShortRefresh></Protocols></Velmora>", "converter: "},
        {station("", "<Quenor><CentralId>4294967296</CentralId></Quenor>"), "converter: "},
        {station("", "<Dcc><ReverseSwitch>2</ReverseSwitch></Dcc>"), "converter: "},
        {"<Velmora><Port>1</Port><Port>2</Port></Velmora>", "exception: "},
        {"<Velmora><Protocols/><Protocols/></Velmora>", "exception: "},
        {station("", "<Motorola><Dip1>1</Dip1><Dip1>0</Dip1></Motorola>"), "exception: "},
    };
    for (const auto& c : cases)
        EXPECT_THAT(outcome([&] { CfgVelmora velmora(parse(c.first)); }), ::testing::StartsWith(c.second))
            << c.first;
    // As with the Hsi88, a null element is expected to give "null".
    EXPECT_EQ("null", outcome([] { CfgVelmora velmora{vorn::Pointer<vorn::XmlElement>()}; }));
}

} // namespace
