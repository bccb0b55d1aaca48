// The emulator base: binding the function groups, mapping addresses to protocols, halt mode, writing
// answers, and attaching to and detaching from the port link.

#include "vandrelservice/Emulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "EmulatorRig.h"
#include "vandrelservice/Emulator6051.h"
#include "vorn/core/Exception.h"

namespace {

using emu::EmulatorRig;
using emu::Lines;
using vorn::Pointer;

// What a call returns, or the text of what it throws.
std::string outcome(const std::function<std::string()>& call) {
    try {
        return call();
    } catch (const vorn::Exception& e) {
        return e.getMessage();
    }
}

// A FunctionGroup element.
std::string group(const std::string& type, unsigned int systemId, const std::string& mapping = "") {
    return "<FunctionGroup Type=\"" + type + "\"><SystemId>" + std::to_string(systemId) + "</SystemId>" +
           mapping + "</FunctionGroup>";
}

std::string allGroups(unsigned int systemId) {
    return group("Power", systemId) + group("Control", systemId) + group("Switch", systemId) +
           group("Feedback", systemId);
}

// The console lines since the first, the link's own message left out.
Lines messages(EmulatorRig& rig) {
    Lines lines = rig.console.lines();
    return Lines(lines.begin() + 1, lines.end());
}

// An emulation that reacts to nothing: the base as it is.
class BareEmulator : public Emulator {
public:
    BareEmulator(ConfigEmulator& config, Pointer<zel_client::ZelService> zelService,
                 Pointer<Vandrel> vandrelLink)
        : Emulator(config, std::move(zelService), std::move(vandrelLink)) {}
};

Pointer<Emulator> bare(EmulatorRig& rig) {
    Pointer<Emulator> made =
        vorn::DynamicPointer<Emulator>(new BareEmulator(rig.config, rig.client.service, rig.link));
    rig.emulator = made;
    return made;
}

TEST(EmulatorTest, AddressesMapToTheirProtocols) {
    struct Case {
        const char* name;
        std::string groups;
        // Locomotive and accessory address with the protocol (or the failure) each gives.
        std::vector<std::pair<unsigned int, std::string>> locos;
        std::vector<std::pair<unsigned int, std::string>> decoders;
        Lines console;
    };
    const std::string invalid = "Error: Address is invalid.";
    const std::vector<Case> cases = {
        {"every address over every range",
         group("Control", 1,
               "<ProtocolMapping Default=\"M3\"><Address Value=\"5\">D2</Address>"
               "<Range Min=\"1\" Max=\"10\">M1</Range></ProtocolMapping>"),
         {{5, "D2"},
          {1, "M1"},
          {4, "M1"},
          {6, "M1"},
          {10, "M1"},
          {11, "M3"},
          {255, "M3"},
          {256, invalid},
          {0, invalid}},
         {},
         {}},
        {"empty defaults",
         group("Control", 1) + group("Switch", 1),
         {{1, "M2"}, {80, "M2"}, {81, invalid}, {0, invalid}},
         {{1, "M"}, {320, "M"}, {321, invalid}, {0, invalid}},
         {}},
        {"a later range over an earlier one, an address above the protocol's highest",
         group("Control", 1,
               "<ProtocolMapping><Range Min=\"1\" Max=\"20\">M3</Range><Range Min=\"5\" Max=\"6\">M1</Range>"
               "<Address Value=\"200\">M1</Address><Address Value=\"100\">D2</Address>"
               "<Address Value=\"100\">M5</Address></ProtocolMapping>"),
         {{4, "M3"}, {5, "M1"}, {6, "M1"}, {7, "M3"}, {20, "M3"}, {21, "M2"}, {200, invalid}, {100, invalid}},
         {},
         {}},
        {"an unknown protocol skips its entry only",
         group("Control", 1,
               "<ProtocolMapping><Address Value=\"7\">Q7</Address><Address Value=\"8\">D2</Address>"
               "<Range Min=\"9\" Max=\"12\">X9</Range><Range Min=\"11\" "
               "Max=\"12\">M1</Range></ProtocolMapping>") +
             group("Switch", 1,
                   "<ProtocolMapping Default=\"D\"><Range Min=\"1\" Max=\"10\">M</Range>"
                   "<Address Value=\"5\">D</Address><Address Value=\"6\">DCC</Address></ProtocolMapping>"),
         {{7, "M2"}, {8, "D2"}, {9, "M2"}, {11, "M1"}},
         {{5, "D"}, {3, "M"}, {6, "M"}, {11, "D"}, {2048, "D"}, {2049, invalid}},
         {"<Message Id=\"0054\" Type=\"2\">Error while protocol mapping: Protocol &apos;X9&apos; "
          "invalid.</Message>",
          "<Message Id=\"0054\" Type=\"2\">Error while protocol mapping: Protocol &apos;Q7&apos; "
          "invalid.</Message>",
          "<Message Id=\"0054\" Type=\"2\">Error while protocol mapping: Protocol &apos;DCC&apos; "
          "invalid.</Message>"}},
        // -1 is read as the highest unsigned number.
        {"ranges that reach the end of the numbers, or run backwards",
         group("Control", 1,
               "<ProtocolMapping><Range Min=\"1\" Max=\"-1\">M1</Range>"
               "<Range Min=\"-1\" Max=\"-1\">M3</Range>"
               "<Range Min=\"30\" Max=\"20\">M5</Range></ProtocolMapping>"),
         {{1, "M1"}, {25, "M1"}, {80, "M1"}, {81, invalid}, {4294967295u, invalid}},
         {},
         {}},
        {"no Control or Switch group",
         group("Power", 1),
         {{3, "No functiongroup control configured."}, {0, invalid}},
         {{3, "No functiongroup switch configured."}, {0, invalid}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EmulatorRig rig;
        rig.configure(c.groups);
        Pointer<Emulator> emulator = bare(rig);
        for (const auto& loco : c.locos) {
            SCOPED_TRACE(loco.first);
            EXPECT_EQ(loco.second, outcome([&] { return emulator->findLocoProtocol(loco.first)->getId(); }));
        }
        for (const auto& decoder : c.decoders) {
            SCOPED_TRACE(decoder.first);
            EXPECT_EQ(decoder.second,
                      outcome([&] { return emulator->findDecoderProtocol(decoder.first)->getId(); }));
        }
        EXPECT_EQ(c.console, messages(rig));
        // Mapping asks the service nothing.
        EXPECT_EQ(Lines(), rig.sent());
    }
}

TEST(EmulatorTest, DecodersComeFromTheirGroupsWithTheMappedProtocol) {
    EmulatorRig rig;
    rig.configure(
        group("Control", 1, "<ProtocolMapping><Address Value=\"5\">D2</Address></ProtocolMapping>") +
        group("Switch", 1, "<ProtocolMapping><Address Value=\"9\">D</Address></ProtocolMapping>"));
    Pointer<Emulator> emulator = bare(rig);
    Pointer<zel_client::LocoDecoder> loco = emulator->findLocoDecoder(5);
    EXPECT_EQ("D2", loco->getProtocol()->getId());
    EXPECT_TRUE(loco == emulator->findLocoDecoder(5));
    Pointer<zel_client::SwitchDecoder> decoder = emulator->findSwitchDecoder(9);
    EXPECT_EQ(9u, decoder->getAddress());
    EXPECT_EQ("D", decoder->getProtocol()->getId());
    EXPECT_EQ((Lines{"query loco 5 D2", "query decoder 9 D"}), rig.sent());
    EXPECT_EQ("Error: Address is invalid.", outcome([&] {
                  emulator->findLocoDecoder(128);
                  return "";
              }));
    EXPECT_EQ(Lines(), rig.sent());
}

TEST(EmulatorTest, GroupsAreBoundFromTheConfiguredSystems) {
    // System 2 is switched off, system 3 has no feedback busses.
    FakeZelServer::FakeSystem inactive = emu::station(2);
    inactive.active = "false";
    FakeZelServer::FakeSystem noFeedback = FakeZelServer::velmora(3);
    struct Case {
        const char* name;
        std::string groups;
        // What the construction gives ("ok" or its failure), then each group getter.
        std::string construction;
        Lines getters;
    };
    const Lines none = {"No functiongroup power configured.", "No functiongroup control configured.",
                        "No functiongroup switch configured.", "No functiongroup feedback configured."};
    const std::vector<Case> cases = {
        {"all four", allGroups(1), "ok", {"bound", "bound", "bound", "bound"}},
        {"none configured", "", "ok", none},
        {"system id 0", allGroups(0), "ok", none},
        {"an inactive system", allGroups(2), "ok", none},
        {"an unknown system", group("Power", 1) + group("Feedback", 7), "Invalid system-id:7.", {}},
        {"a system without the group", group("Feedback", 3), "Functiongroup 'Feedback' not supported.", {}},
        {"a default protocol the system does not offer",
         group("Control", 1, "<ProtocolMapping Default=\"Q7\"/>"),
         "Protocol 'Q7' invalid.",
         {}},
        {"an accessory default the system does not offer",
         group("Switch", 1, "<ProtocolMapping Default=\"X\"/>"),
         "Protocol 'X' invalid.",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EmulatorRig rig({emu::station(1), inactive, noFeedback});
        rig.configure(c.groups);
        Pointer<Emulator> emulator;
        ASSERT_EQ(c.construction, outcome([&] {
                      emulator = bare(rig);
                      return "ok";
                  }));
        if (emulator.isNull()) continue;
        Lines getters = {outcome([&] { return emulator->getFgPower().isNull() ? "null" : "bound"; }),
                         outcome([&] { return emulator->getFgControl().isNull() ? "null" : "bound"; }),
                         outcome([&] { return emulator->getFgSwitch().isNull() ? "null" : "bound"; }),
                         outcome([&] { return emulator->getFgFeedback().isNull() ? "null" : "bound"; })};
        EXPECT_EQ(c.getters, getters);
        EXPECT_TRUE(rig.console.lines().size() == 1u);
    }
}

TEST(EmulatorTest, HaltModeNotesOnlyChanges) {
    EmulatorRig rig;
    rig.configure(allGroups(1));
    Pointer<Emulator> emulator = bare(rig);
    EXPECT_FALSE(emulator->isHaltModus());
    EXPECT_FALSE(emulator->isHaltModusChanged());
    emulator->setHaltModus(true);
    emulator->setHaltModus(true);
    EXPECT_TRUE(emulator->isHaltModus());
    EXPECT_TRUE(emulator->isHaltModusChanged());
    EXPECT_FALSE(emulator->isHaltModusChanged());
    emulator->setHaltModus(false);
    EXPECT_FALSE(emulator->isHaltModus());
    EXPECT_TRUE(emulator->isHaltModusChanged());

    // Without a Control group there is no halt mode to switch.
    EmulatorRig withoutControl;
    withoutControl.configure(group("Power", 1));
    Pointer<Emulator> other = bare(withoutControl);
    other->setHaltModus(true);
    EXPECT_FALSE(other->isHaltModus());
    EXPECT_FALSE(other->isHaltModusChanged());
}

TEST(EmulatorTest, EachSendIsOneWriteOfExactlyItsBytes) {
    EmulatorRig rig;
    Pointer<Emulator> emulator = bare(rig);
    emulator->sendData("Ok");
    emulator->sendData('\x01', '\0', '\xFF');
    emulator->sendData('\0', '\x80');
    emulator->sendData('\x7F');
    emulator->sendData("");
    char* array = new char[4]{'a', '\0', 'b', '\r'};
    emulator->sendData(vorn::DynamicPointer<char>(array, 4));
    EXPECT_EQ((std::vector<std::string>{"Ok", std::string("\x01\0\xFF", 3), std::string("\0\x80", 2), "\x7F",
                                        "", std::string("a\0b\r", 4)}),
              rig.backend->getWrites());
}

TEST(EmulatorTest, OnlyAnAttachedEmulatorHearsThePort) {
    EmulatorRig rig;
    rig.configure(allGroups(1));
    Pointer<Emulator6051> emulator =
        vorn::DynamicPointer<Emulator6051>(new Emulator6051(rig.config, rig.client.service, rig.link));
    rig.emulator = emulator;
    EXPECT_FALSE(emulator->isAttached());
    rig.bytes({30, 5});
    rig.lineEvent(0x8);
    EXPECT_EQ(Lines(), rig.sent());

    emulator->attach();
    EXPECT_TRUE(emulator->isAttached());
    rig.bytes({30, 5});
    EXPECT_EQ((Lines{"query loco 5 M2", "loco 5 M2 speed 14", "loco 5 M2 function 0 1"}), rig.sent());

    emulator->detach();
    EXPECT_FALSE(emulator->isAttached());
    rig.bytes({30, 6});
    rig.lineEvent(0x8);
    EXPECT_EQ(Lines(), rig.sent());
    EXPECT_TRUE(rig.layout.isPower());
}

TEST(EmulatorTest, DetachWaitsForTheCommandThatRuns) {
    EmulatorRig rig;
    rig.configure(allGroups(1));
    Pointer<Emulator6051> emulator = rig.attach6051();
    rig.layout.slow("query loco 5 M2", std::chrono::milliseconds(300));
    const std::size_t before = rig.fake.getLines().size();
    rig.backend->pushData(std::string("\x1E\x05", 2));
    ASSERT_TRUE(rig.fake.awaitLines(before + 1));
    emulator->detach();
    // The command ran to its end before detach returned.
    EXPECT_EQ((Lines{"query loco 5 M2", "loco 5 M2 speed 14", "loco 5 M2 function 0 1"}), rig.sent());
}

TEST(EmulatorTest, AFailedConstructionLeavesNothingBehindOnThePort) {
    EmulatorRig rig;
    rig.configure(group("Power", 1) + group("Feedback", 7));
    EXPECT_EQ("Invalid system-id:7.", outcome([&] {
                  rig.attach6051();
                  return "ok";
              }));
    rig.bytes({30, 5, 96, 193});
    rig.lineEvent(0x4 | 0x8);
    EXPECT_EQ(Lines(), rig.sent());
    EXPECT_EQ("", rig.answer());
}

TEST(EmulatorTest, EmulatorsComeAndGoWhileThePortIsBusy) {
    EmulatorRig rig;
    rig.configure(allGroups(1));
    for (int round = 0; round < 2000; ++round) {
        Pointer<Emulator6051> emulator =
            vorn::DynamicPointer<Emulator6051>(new Emulator6051(rig.config, rig.client.service, rig.link));
        emulator->attach();
        // Bytes that ask nothing of the service, and the port opened and closed.
        rig.backend->pushData(std::string("\x32\x64\x80\xC0\xE6", 5));
        rig.backend->pushMask(0x4 | 0x8);
        if (round % 2 == 0) emulator->detach();
        emulator.setNull();
    }
    // The track went off once, at the first close or end; nothing else was asked.
    EXPECT_EQ(Lines{"power 0"}, rig.sent());
}

} // namespace
