// The locomotive and accessory protocols as the client reads them from a system's description.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vorn/core/LanguageCode.h"
#include "vorn/core/Pointer.h"
#include "zel_client/errors/ZelNls.h"
#include "zel_client/model/DecoderProtocol.h"
#include "zel_client/model/LocoProtocol.h"
#include "zel_client/tests/ClientRig.h"
#include "zel_client/tests/doubles/XmlText.h"

namespace {

using rig::outcome;
using zel_client::DecoderProtocol;
using zel_client::LocoProtocol;
using zel_client::ZelNls;

// Builds a client-side locomotive protocol from XML text; whatever the constructor throws leaves
// this helper unchanged, which the fault cases rely on when they pass it to outcome.
vorn::Pointer<LocoProtocol> loco(const std::string& text) {
    return vorn::DynamicPointer<LocoProtocol>(new LocoProtocol(xmltext::parse(text)));
}

// Builds an accessory DecoderProtocol from XML text in the same way; parse and attribute faults
// leave this helper unchanged.
vorn::Pointer<DecoderProtocol> accessory(const std::string& text) {
    return vorn::DynamicPointer<DecoderProtocol>(new DecoderProtocol(xmltext::parse(text)));
}

// Every required attribute holds a valid value here, so only the id in the element's text differs
// between the description cases.
std::string locoElement(const std::string& id) {
    return "<LocoProtocol MaxAddress=\"80\" MaxSpeedStep=\"14\" Functions=\"5\" AbsoluteDirection=\"1\">" +
           id + "</LocoProtocol>";
}

// Each test runs in the language it sets and leaves none behind.
class ProtocolTest : public ::testing::Test {
protected:
    // Replaces the shared ZelNls::pNls with one for the given code. The same protocol object
    // answers differently after each switch, so getDescription reads the language at call time.
    void speak(const char* code) {
        ZelNls::pNls = vorn::DynamicPointer<vorn::Nls>(new ZelNls(vorn::LanguageCode(code)));
    }
    // Clears the shared language so that no later test runs in this test's language.
    void TearDown() override { ZelNls::pNls = nullptr; }
};

TEST_F(ProtocolTest, LocoProtocolReadsItsLimitsAndIsNoDefaultUntilTold) {
    // The element's text is the id. The unknown attribute Other and the child Ignored are
    // accepted. AbsoluteDirection "TrUe" reads as true, so the boolean is read without regard to
    // case.
    vorn::Pointer<LocoProtocol> protocol = loco(
        "<LocoProtocol MaxAddress=\"16127\" MaxSpeedStep=\"126\" Functions=\"29\" AbsoluteDirection=\"TrUe\" "
        "Other=\"x\">D4<Ignored/></LocoProtocol>");
    EXPECT_EQ("D4", protocol->getId());
    EXPECT_EQ(16127u, protocol->getMaxAddress());
    EXPECT_EQ(126u, protocol->getMaxSpeedStep());
    EXPECT_EQ(29u, protocol->getMaxFunctions());
    EXPECT_TRUE(protocol->isAbsoluteDirection());
    // The default flag is not read from the element: it starts false and changes only through
    // setDefault.
    EXPECT_FALSE(protocol->isDefault());
    protocol->setDefault(true);
    EXPECT_TRUE(protocol->isDefault());

    // "no" reads as false, and a MaxSpeedStep and Functions of 0 are accepted.
    EXPECT_FALSE(
        loco("<LocoProtocol MaxAddress=\"1\" MaxSpeedStep=\"0\" Functions=\"0\" AbsoluteDirection=\"no\"/>")
            ->isAbsoluteDirection());
}

TEST_F(ProtocolTest, ABadLocoProtocolElementNamesItsFirstFault) {
    // The first case reports the missing MaxAddress, not the bad MaxSpeedStep. The last two cases
    // show that a non-number in a numeric attribute and "2" in the boolean both fail in the
    // converter. Only the category prefix is given for those two, since the converter's own text
    // follows it.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<LocoProtocol MaxSpeedStep=\"a\"/>", "xml: Xml-attribute 'MaxAddress' missing."},
        {"<LocoProtocol MaxAddress=\"1\" Functions=\"1\"/>", "xml: Xml-attribute 'MaxSpeedStep' missing."},
        {"<LocoProtocol MaxAddress=\"1\" MaxSpeedStep=\"1\"/>", "xml: Xml-attribute 'Functions' missing."},
        {"<LocoProtocol MaxAddress=\"1\" MaxSpeedStep=\"1\" Functions=\"1\"/>",
         "xml: Xml-attribute 'AbsoluteDirection' missing."},
        {"<LocoProtocol MaxAddress=\"x\" MaxSpeedStep=\"1\" Functions=\"1\" AbsoluteDirection=\"1\"/>",
         "converter: "},
        {"<LocoProtocol MaxAddress=\"1\" MaxSpeedStep=\"1\" Functions=\"1\" AbsoluteDirection=\"2\"/>",
         "converter: "},
    };
    for (const auto& c : cases) {
        // rfind(prefix, 0) is 0 only when the outcome starts with the expected text. The element
        // is streamed so a failure names its case.
        EXPECT_EQ(0u, outcome([&] { loco(c.first); }).rfind(c.second, 0)) << c.first;
    }
}

TEST_F(ProtocolTest, LocoProtocolDescriptionsInEnglishAndGerman) {
    struct Case {
        std::string id;
        std::string english;
        std::string german;
    };
    // The id's first two characters pick the text, and the language picks the abbreviations. For
    // example, "D3" gives "DCC 16127 Addr. / 28 Steps" in English and "Adr. / 28 Fs." in German.
    // Matching is case-sensitive ("m2" is not M2), and an empty id gives an empty description.
    const std::vector<Case> cases = {
        {"M1", "M1 (MM old)", "M1 (MM alt)"},
        {"M2", "M2 (MM new)", "M2 (MM neu)"},
        {"M3", "M3 (MM 255 Addr. / 28 Steps)", "M3 (MM 255 Adr. / 28 Fs.)"},
        {"M4", "M4 (MM 255 Addr. / 14 Steps)", "M4 (MM 255 Adr. / 14 Fs.)"},
        {"M5", "M5 (MM 80 Addr. / 27 Steps)", "M5 (MM 80 Adr. / 27 Fs.)"},
        {"D0", "D0 (DCC 127 Addr. / 14 Steps)", "D0 (DCC 127 Adr. / 14 Fs.)"},
        {"D1", "D1 (DCC 127 Addr. / 28 Steps)", "D1 (DCC 127 Adr. / 28 Fs.)"},
        {"D2", "D2 (DCC 127 Addr. / 126 Steps)", "D2 (DCC 127 Adr. / 126 Fs.)"},
        {"D3", "D3 (DCC 16127 Addr. / 28 Steps)", "D3 (DCC 16127 Adr. / 28 Fs.)"},
        {"D4", "D4 (DCC 16127 Addr. / 126 Steps)", "D4 (DCC 16127 Adr. / 126 Fs.)"},
        {"X0", "X0 (Quenor 16383 Addr. / 126 Steps)", "X0 (Quenor 16383 Adr. / 126 Fs.)"},
        // Only the first two characters count.
        {"M2x", "M2 (MM new)", "M2 (MM neu)"},
        // Every other id is its own description.
        {"M6", "M6", "M6"},
        {"D5", "D5", "D5"},
        {"X1", "X1", "X1"},
        {"m2", "m2", "m2"},
        {"M", "M", "M"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        // The protocol is built once, before either language is set, and then asked for its
        // description in both.
        vorn::Pointer<LocoProtocol> protocol = loco(locoElement(c.id));
        speak("EN");
        EXPECT_EQ(c.english, protocol->getDescription()) << c.id;
        speak("DE");
        EXPECT_EQ(c.german, protocol->getDescription()) << c.id;
    }
}

TEST_F(ProtocolTest, DecoderProtocolDescriptionsByTheFirstCharacter) {
    // Only the first character is looked at: "Dx" and "Mz" still map to DCC and MM. Lowercase
    // letters and "X" are returned unchanged, and the expected text is the same in both languages.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"M", "MM"}, {"D", "DCC"}, {"Dx", "DCC"}, {"Mz", "MM"}, {"d", "d"}, {"m", "m"}, {"X", "X"}, {"", ""},
    };
    // The language is set once per pass and then holds for every case in that pass.
    for (const char* language : {"EN", "DE"}) {
        speak(language);
        for (const auto& c : cases) {
            vorn::Pointer<DecoderProtocol> protocol =
                accessory("<DecoderProtocol MaxAddress=\"320\">" + c.first + "</DecoderProtocol>");
            // The id is the element's text exactly as written.
            EXPECT_EQ(c.first, protocol->getId());
            EXPECT_EQ(c.second, protocol->getDescription()) << c.first << " " << language;
        }
    }
}

TEST_F(ProtocolTest, DecoderProtocolReadsItsHighestAddress) {
    vorn::Pointer<DecoderProtocol> protocol =
        accessory("<DecoderProtocol MaxAddress=\"320\">M</DecoderProtocol>");
    // MaxAddress is the only attribute the accessory element needs; its default flag behaves as
    // the locomotive's does.
    EXPECT_EQ(320u, protocol->getMaxAddress());
    EXPECT_FALSE(protocol->isDefault());
    protocol->setDefault(true);
    EXPECT_TRUE(protocol->isDefault());

    // A missing MaxAddress gives the exact xml message. A non-number fails in the converter,
    // checked by prefix only.
    EXPECT_EQ("xml: Xml-attribute 'MaxAddress' missing.",
              outcome([] { accessory("<DecoderProtocol>M</DecoderProtocol>"); }));
    EXPECT_EQ(0u, outcome([] {
                      accessory("<DecoderProtocol MaxAddress=\"many\">M</DecoderProtocol>");
                  }).rfind("converter: ", 0));
}

} // namespace
