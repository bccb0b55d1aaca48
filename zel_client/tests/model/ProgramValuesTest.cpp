// The values of the programming track as the client reads them from the service and writes them back:
// protocols, tracks and modes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vorn/core/Pointer.h"
#include "zel_client/model/ProgramMode.h"
#include "zel_client/model/ProgramProtocol.h"
#include "zel_client/model/ProgramTrack.h"
#include "zel_client/tests/ClientRig.h"
#include "zel_client/tests/doubles/ProgramCallLog.h"
#include "zel_client/tests/doubles/XmlText.h"

namespace {

using rig::outcome;
using vorn::Pointer;
using zel_client::ProgramMode;
using zel_client::ProgramProtocol;
using zel_client::ProgramTrack;

// Layout: "id description maxAddress maxCvRegister maxCvValue", then "read" or "write-only", then
// " default" when set.
std::string describe(ProgramProtocol& protocol) {
    return protocol.getId() + " " + protocol.getDescription() + " " +
           std::to_string(protocol.getMaxAddress()) + " " + std::to_string(protocol.getMaxCvRegister()) +
           " " + std::to_string(protocol.getMaxCvValue()) +
           (protocol.isReadSupported() ? " read" : " write-only") + (protocol.isDefault() ? " default" : "");
}

// The track's id, description and finder flag, then each of its protocols in the order the track
// holds them.
std::string describe(ProgramTrack& track) {
    std::string text = std::to_string(track.getId()) + " " + track.getDescription() +
                       (track.isQuenorFinder() ? " finder" : " no-finder") + ":";
    // Indexed with a signed counter against size(), and each element is dereferenced twice to
    // reach the protocol.
    Pointer<Pointer<ProgramProtocol>> protocols = track.getProgramProtocols();
    for (int32_t i = 0; i < protocols.size(); ++i)
        text += " " + describe(**protocols[i]);
    return text;
}

// Uses ProgramCallLog's format, "track protocol address mode", so these strings match the ones
// other tests log.
std::string describe(ProgramMode& mode) {
    return rig::ProgramCallLog::describe(vorn::StaticPointer<ProgramMode>(&mode));
}

// The description comes from the id's first letter: D gives DCC, X gives Quenor, M gives MM, and
// anything else repeats the id. Numbers may be written with an "h" prefix, so "h10" reads as 16.
// ReadSupported takes words like "Yes" or "false", but "2" fails to convert.
TEST(ProgramValuesTest, ProtocolsAreReadFromTheirElements) {
    struct Case {
        std::string element;
        std::string expected;
    };
    // Shared limits, so most cases differ only in ReadSupported and the text.
    const std::string limits = " MaxAddress=\"16127\" MaxCvRegister=\"1024\" MaxCvValue=\"255\"";
    const std::vector<Case> cases = {
        {"<ProgramProtocol" + limits + " ReadSupported=\"0\">D</ProgramProtocol>",
         "D DCC 16127 1024 255 write-only"},
        {"<ProgramProtocol" + limits + " ReadSupported=\"Yes\">X</ProgramProtocol>",
         "X Quenor 16127 1024 255 read"},
        {"<ProgramProtocol" + limits + " ReadSupported=\"false\">M</ProgramProtocol>",
         "M MM 16127 1024 255 write-only"},
        // Only the first letter counts, and only as a capital.
        {"<ProgramProtocol" + limits + " ReadSupported=\"1\">DX</ProgramProtocol>",
         "DX DCC 16127 1024 255 read"},
        {"<ProgramProtocol" + limits + " ReadSupported=\"1\">d</ProgramProtocol>", "d d 16127 1024 255 read"},
        {"<ProgramProtocol" + limits + " ReadSupported=\"1\">xyz</ProgramProtocol>",
         "xyz xyz 16127 1024 255 read"},
        {"<ProgramProtocol" + limits + " ReadSupported=\"1\"/>", "  16127 1024 255 read"},
        {"<ProgramProtocol MaxAddress=\"h10\" MaxCvRegister=\"0\" MaxCvValue=\"4294967295\" "
         "ReadSupported=\"0\">D</ProgramProtocol>",
         "D DCC 16 0 4294967295 write-only"},
        // The first attribute missing in reading order is named.
        {"<ProgramProtocol" + limits + ">D</ProgramProtocol>", "xml: Xml-attribute 'ReadSupported' missing."},
        {"<ProgramProtocol MaxAddress=\"80\">M</ProgramProtocol>",
         "xml: Xml-attribute 'MaxCvRegister' missing."},
        {"<ProgramProtocol ReadSupported=\"0\" MaxCvValue=\"1\">M</ProgramProtocol>",
         "xml: Xml-attribute 'MaxAddress' missing."},
        {"<ProgramProtocol MaxAddress=\"80\" MaxCvRegister=\"80\" MaxCvValue=\"79\" ReadSupported=\"2\">M"
         "</ProgramProtocol>",
         "converter: "},
        {"<ProgramProtocol MaxAddress=\"many\" MaxCvRegister=\"80\" MaxCvValue=\"79\" ReadSupported=\"0\">M"
         "</ProgramProtocol>",
         "converter: "},
    };
    // A case either succeeds and is compared on its description, or fails and is compared on the
    // start of its message.
    for (const Case& c : cases) {
        std::string read;
        std::string result = outcome([&] {
            ProgramProtocol protocol(xmltext::parse(c.element));
            read = describe(protocol);
        });
        if (result == "ok") {
            EXPECT_EQ(c.expected, read) << c.element;
        } else {
            // Comparing only the expected prefix lets "converter: " match whatever detail follows.
            EXPECT_EQ(c.expected, result.substr(0, c.expected.size())) << c.element;
        }
    }

    ProgramProtocol protocol(
        xmltext::parse("<ProgramProtocol" + limits + " ReadSupported=\"0\">D</ProgramProtocol>"));
    // The default flag is not read from the element; it can only be set afterwards.
    protocol.setDefault(true);
    EXPECT_TRUE(protocol.isDefault());
    // Through the DigitalProtocol base the description is the same "DCC", so callers holding the
    // base see the derived text.
    zel_client::DigitalProtocol& shown = protocol;
    EXPECT_EQ("DCC", shown.getDescription());
}

// Id 0 is described as "Main track" and any other id as "Programming track" plus the id. A track
// without Id fails with a message starting "null". Protocols come back sorted by id, other
// children are skipped, and of two protocols with one id the later is kept.
TEST(ProgramValuesTest, TracksAreReadWithTheirProtocolsInIdOrder) {
    struct Case {
        std::string element;
        std::string expected;
    };
    // Builds a valid protocol element with only the id and MaxAddress varying, so the order and
    // duplicate cases can be told apart by MaxAddress.
    const auto protocol = [](const std::string& id, const std::string& maxAddress) {
        return "<ProgramProtocol MaxAddress=\"" + maxAddress +
               "\" MaxCvRegister=\"80\" MaxCvValue=\"79\" "
               "ReadSupported=\"0\">" +
               id + "</ProgramProtocol>";
    };
    const std::vector<Case> cases = {
        {"<ProgramTrack Id=\"0\"/>", "0 Main track no-finder:"},
        {"<ProgramTrack Id=\"2\" QuenorFinder=\"true\"/>", "2 Programming track 2 finder:"},
        {"<ProgramTrack Id=\"1\" QuenorFinder=\"yes\"/>", "1 Programming track 1 finder:"},
        {"<ProgramTrack Id=\"1\" QuenorFinder=\"1\"/>", "1 Programming track 1 finder:"},
        {"<ProgramTrack Id=\"1\" QuenorFinder=\"0\"/>", "1 Programming track 1 no-finder:"},
        {"<ProgramTrack Id=\"1\" QuenorFinder=\"maybe\"/>", "converter: "},
        {"<ProgramTrack QuenorFinder=\"1\"/>", "null"},
        {"<ProgramTrack Id=\"one\"/>", "converter: "},
        {"<ProgramTrack Id=\"0\">" + protocol("X", "16383") + protocol("D", "16127") + protocol("M", "80") +
             "<Other>M</Other></ProgramTrack>",
         "0 Main track no-finder: D DCC 16127 80 79 write-only M MM 80 80 79 write-only X Quenor 16383 80 79 "
         "write-only"},
        // The later of two equal ids is kept.
        {"<ProgramTrack Id=\"0\">" + protocol("D", "127") + protocol("D", "16127") + "</ProgramTrack>",
         "0 Main track no-finder: D DCC 16127 80 79 write-only"},
        {"<ProgramTrack Id=\"0\"><ProgramProtocol MaxAddress=\"80\">M</ProgramProtocol></ProgramTrack>",
         "xml: Xml-attribute 'MaxCvRegister' missing."},
    };
    // Same success-or-prefix check as for protocols.
    for (const Case& c : cases) {
        std::string read;
        std::string result = outcome([&] {
            ProgramTrack track(xmltext::parse(c.element));
            read = describe(track);
        });
        if (result == "ok") {
            EXPECT_EQ(c.expected, read) << c.element;
        } else {
            EXPECT_EQ(c.expected, result.substr(0, c.expected.size())) << c.element;
        }
    }
}

// A mode reads Track, Protocol and Address, each defaulting to 0 or empty when absent.
TEST(ProgramValuesTest, ModesAreReadAndWrittenBack) {
    struct Case {
        std::string element;
        // "track protocol address mode" as read, or the failure.
        std::string read;
        std::string written;
    };
    // Mode 0 writes a bare element whatever the attributes held. Any other mode writes all three
    // attributes in the order Track, Protocol, Address, even when read empty or in another order.
    // "h" numbers come back in decimal, for example h10 as 16.
    const std::vector<Case> cases = {
        {"<ProgramMode>0</ProgramMode>", "0  0 0", "<ProgramMode>0</ProgramMode>"},
        {"<ProgramMode/>", "0  0 0", "<ProgramMode>0</ProgramMode>"},
        {"<ProgramMode Track=\"1\" Protocol=\"D\" Address=\"3\">2</ProgramMode>", "1 D 3 2",
         "<ProgramMode Track=\"1\" Protocol=\"D\" Address=\"3\">2</ProgramMode>"},
        // The service's order of attributes; the client writes its own.
        {"<ProgramMode Address=\"3\" Protocol=\"D\" Track=\"0\">1</ProgramMode>", "0 D 3 1",
         "<ProgramMode Track=\"0\" Protocol=\"D\" Address=\"3\">1</ProgramMode>"},
        // A mode the client does not know goes through as it came.
        {"<ProgramMode Track=\"0\" Protocol=\"X\" Address=\"1\">7</ProgramMode>", "0 X 1 7",
         "<ProgramMode Track=\"0\" Protocol=\"X\" Address=\"1\">7</ProgramMode>"},
        {"<ProgramMode>4294967295</ProgramMode>", "0  0 4294967295",
         "<ProgramMode Track=\"0\" Protocol=\"\" Address=\"0\">4294967295</ProgramMode>"},
        // Mode 0 writes no attribute, whatever the object holds.
        {"<ProgramMode Address=\"0\" Track=\"0\">0</ProgramMode>", "0  0 0", "<ProgramMode>0</ProgramMode>"},
        {"<ProgramMode Address=\"5\" Protocol=\"M\">0</ProgramMode>", "0 M 5 0",
         "<ProgramMode>0</ProgramMode>"},
        {"<ProgramMode Track=\"h1\" Address=\"h10\">1</ProgramMode>", "1  16 1",
         "<ProgramMode Track=\"1\" Protocol=\"\" Address=\"16\">1</ProgramMode>"},
        {"<ProgramMode>on</ProgramMode>", "converter: ", ""},
        {"<ProgramMode Address=\"x\">1</ProgramMode>", "converter: ", ""},
    };
    for (const Case& c : cases) {
        std::string read;
        std::string written;
        std::string result = outcome([&] {
            ProgramMode mode(xmltext::parse(c.element));
            read = describe(mode);
            // The round trip checks that toXml rebuilds the element from the fields alone.
            written = xmltext::text(mode.toXml());
        });
        if (result == "ok") {
            EXPECT_EQ(c.read, read) << c.element;
            EXPECT_EQ(c.written, written) << c.element;
        } else {
            EXPECT_EQ(c.read, result.substr(0, c.read.size())) << c.element;
        }
    }

    // NO_PROGRAM_MODE writes the bare "0" element, the same as a mode-0 element read from the
    // service.
    ProgramMode off(ProgramMode::NO_PROGRAM_MODE);
    EXPECT_EQ("<ProgramMode>0</ProgramMode>", xmltext::text(off.toXml()));
    // PROGRAM_MODE_LONG_TOGGLE is written as mode 2, with all three attributes.
    ProgramMode toggle(1, "D", 3, ProgramMode::PROGRAM_MODE_LONG_TOGGLE);
    EXPECT_EQ("<ProgramMode Track=\"1\" Protocol=\"D\" Address=\"3\">2</ProgramMode>",
              xmltext::text(toggle.toXml()));
    // Only the address changes; track, protocol and mode stay as built.
    toggle.setAddress(5);
    EXPECT_EQ("1 D 5 2", describe(toggle));
}

} // namespace
