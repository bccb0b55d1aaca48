/*
 * Tests for the DTOs that describe systems and what they offer: loco, decoder and program
 * protocols, program tracks, versions, single systems and system lists. Each test builds a DTO,
 * either from parsed XML or through its constructor and setters. It then compares the whole
 * serialized line, so attribute order, defaults and child order are all fixed by the expected
 * strings. The failure helper turns a thrown ZelException into its message id, so refusals can be
 * checked by number. The last test fixes the DtoType and FunctionGroup that each description DTO
 * reports.
 */
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vorn/xml/XmlBuilder.h"
#include "vorn/xml/XmlParser.h"
#include "zelservice/catalogues/ZelException.h"
#include "zelservice/vocabulary/DecoderProtocolDto.h"
#include "zelservice/vocabulary/FeedbackBusDto.h"
#include "zelservice/vocabulary/LocoProtocolDto.h"
#include "zelservice/vocabulary/ProgramProtocolDto.h"
#include "zelservice/vocabulary/ProgramTrackDto.h"
#include "zelservice/vocabulary/SystemDto.h"
#include "zelservice/vocabulary/SystemListDto.h"
#include "zelservice/vocabulary/VersionDto.h"

namespace {

// Renders the tree from toXml through XmlBuilder into one string. Expected values therefore
// compare the complete text, including attribute order and whether an element is self-closing.
std::string line(const Dto& dto) {
    std::ostringstream out;
    vorn::XmlBuilder builder(dto.toXml());
    builder.build(out);
    return out.str();
}

// Parses the text and returns only its main element, which is what the DTO constructors take.
vorn::Pointer<vorn::XmlElement> parse(const std::string& text) {
    std::istringstream in(text);
    vorn::XmlParser parser;
    return parser.parse(in)->getMainElement();
}

// Returns the message id of a ZelException thrown by f, or 0 when f returns normally. A case that
// expects 27 but throws nothing therefore fails by reporting 0. Any other exception type
// propagates and fails the test.
unsigned int failure(const std::function<void()>& f) {
    try {
        f();
    } catch (const ZelException& e) {
        return e.getMessageId();
    }
    return 0;
}

// Every program protocol built here has the limits 1, 2 and 3, so several expected lines can share
// the same MaxAddress, MaxCvRegister and MaxCvValue text.
vorn::Pointer<ProgramProtocolDto> programProtocol(const std::string& id) {
    vorn::Pointer<ProgramProtocolDto> p = vorn::DynamicPointer<ProgramProtocolDto>(
        new ProgramProtocolDto(vorn::DynamicPointer<ProgramProtocol>(new ProgramProtocol(id))));
    p->setMaxAddress(1);
    p->setMaxCvRegister(2);
    p->setMaxCvValue(3);
    return p;
}

TEST(ProtocolDescriptionTest, ARequestNamesTheProtocolAndNothingElse) {
    // The parsed MaxAddress 5, Functions 3 and AbsoluteDirection 1 are not kept. Only the element
    // text selects the protocol, and the write-back shows zeros, plus a MaxSpeedStep that the
    // input never had.
    LocoProtocolDto loco(
        parse("<LocoProtocol MaxAddress=\"5\" Functions=\"3\" AbsoluteDirection=\"1\">X0</LocoProtocol>"));
    EXPECT_EQ(loco.getProtocol()->getId(), "X0");
    EXPECT_EQ(line(loco), "<LocoProtocol MaxAddress=\"0\" MaxSpeedStep=\"0\" Functions=\"0\" "
                          "AbsoluteDirection=\"0\">X0</LocoProtocol>");

    DecoderProtocolDto decoder(parse("<DecoderProtocol MaxAddress=\"5\">M</DecoderProtocol>"));
    EXPECT_EQ(line(decoder), "<DecoderProtocol MaxAddress=\"0\">M</DecoderProtocol>");
}

TEST(ProtocolDescriptionTest, AnUnknownProtocolIdIsRefused) {
    const char* locoLines[] = {"<LocoProtocol/>", "<LocoProtocol>M12</LocoProtocol>",
                               "<LocoProtocol>d2</LocoProtocol>", "<LocoProtocol>M</LocoProtocol>"};
    for (const char* text : locoLines) {
        EXPECT_EQ(failure([&] { LocoProtocolDto dto(parse(text)); }), 27u) << text;
    }
    // "X" and "MD" are refused for decoders, while loco ids such as "X0" and decoder ids such as
    // "M" and "D" are accepted elsewhere in this file.
    const char* decoderLines[] = {"<DecoderProtocol/>", "<DecoderProtocol>X</DecoderProtocol>",
                                  "<DecoderProtocol>MD</DecoderProtocol>"};
    for (const char* text : decoderLines) {
        EXPECT_EQ(failure([&] { DecoderProtocolDto dto(parse(text)); }), 27u) << text;
    }
}

TEST(ProtocolDescriptionTest, FlagsAreWrittenAsOneAndZero) {
    // Built directly from a LocoProtocol, so nothing is validated. Each setter value is written
    // back as given, and the boolean becomes "1".
    LocoProtocolDto loco(vorn::DynamicPointer<LocoProtocol>(new LocoProtocol("M3")));
    loco.setMaxAddress(255);
    loco.setMaxSpeedStep(28);
    loco.setMaxFunctions(5);
    loco.setAbsoluteDirection(true);
    EXPECT_EQ(line(loco), "<LocoProtocol MaxAddress=\"255\" MaxSpeedStep=\"28\" Functions=\"5\" "
                          "AbsoluteDirection=\"1\">M3</LocoProtocol>");

    vorn::Pointer<ProgramProtocolDto> program = programProtocol("X");
    EXPECT_EQ(line(*program), "<ProgramProtocol ReadSupported=\"0\" MaxAddress=\"1\" MaxCvRegister=\"2\" "
                              "MaxCvValue=\"3\">X</ProgramProtocol>");
    program->setReadSupported(true);
    EXPECT_EQ(line(*program), "<ProgramProtocol ReadSupported=\"1\" MaxAddress=\"1\" MaxCvRegister=\"2\" "
                              "MaxCvValue=\"3\">X</ProgramProtocol>");
}

TEST(ProtocolDescriptionTest, AProgramTrackCarriesTheFinderOnlyWhenSetAndItsProtocolsInOrder) {
    // A track with no protocols writes a self-closing element that carries only Id.
    EXPECT_EQ(line(ProgramTrackDto(0, {})), "<ProgramTrack Id=\"0\"/>");

    ProgramTrackDto track(3, {programProtocol("X"), programProtocol("D")});
    const std::string children = "<ProgramProtocol ReadSupported=\"0\" MaxAddress=\"1\" MaxCvRegister=\"2\" "
                                 "MaxCvValue=\"3\">X</ProgramProtocol>"
                                 "<ProgramProtocol ReadSupported=\"0\" MaxAddress=\"1\" MaxCvRegister=\"2\" "
                                 "MaxCvValue=\"3\">D</ProgramProtocol>";
    // QuenorFinder is absent until a setter runs. Setting it to false still writes
    // QuenorFinder="0", so presence tracks whether the value was set, not whether it is true.
    // Protocol children keep the order given: X before D.
    EXPECT_EQ(line(track), "<ProgramTrack Id=\"3\">" + children + "</ProgramTrack>");
    track.setQuenorFinder(false);
    EXPECT_EQ(line(track), "<ProgramTrack Id=\"3\" QuenorFinder=\"0\">" + children + "</ProgramTrack>");
    track.setQuenorFinder(true);
    EXPECT_EQ(line(track), "<ProgramTrack Id=\"3\" QuenorFinder=\"1\">" + children + "</ProgramTrack>");
}

TEST(SystemDescriptionTest, VersionWritesItsTextAlwaysAndTheVersionWhenGiven) {
    VersionDto version;
    EXPECT_EQ(line(version), "<Version Text=\"\"/>");
    version.setName("Norvane");
    EXPECT_EQ(line(version), "<Version Text=\"Norvane\"/>");
    version.setVersion("2.07");
    EXPECT_EQ(line(version), "<Version Text=\"Norvane\">2.07</Version>");
    // Parsing keeps neither the Text attribute nor the element text: the result writes like a
    // default VersionDto.
    EXPECT_EQ(line(VersionDto(parse("<Version Text=\"x\">1</Version>"))), "<Version Text=\"\"/>");
}

TEST(SystemDescriptionTest, SystemListHoldsTheSystemsInOrder) {
    SystemListDto list;
    EXPECT_EQ(line(list), "<SystemList/>");
    std::vector<vorn::Pointer<SystemDto>> systems;
    for (unsigned int id : {3u, 1u}) {
        vorn::Pointer<SystemDto> system = vorn::DynamicPointer<SystemDto>(new SystemDto());
        system->setSystemId(id);
        system->setSystemType(VELMORA);
        systems.push_back(system);
    }
    list.setSystemDtos(systems);
    systems.clear();
    EXPECT_EQ(list.getSystemDtos().size(), 2u);
    // A default system writes empty Name and Port, Active as the word "false" rather than 0, and
    // an empty FunctionGroups element. VELMORA writes as Type="1".
    EXPECT_EQ(line(list), "<SystemList><System Id=\"3\" Type=\"1\" Name=\"\" Port=\"\" "
                          "Active=\"false\"><FunctionGroups/></System>"
                          "<System Id=\"1\" Type=\"1\" Name=\"\" Port=\"\" "
                          "Active=\"false\"><FunctionGroups/></System></SystemList>");
}

TEST(SystemDescriptionTest, GroupNames) {
    // Values 2 to 6 have names. The values 0, 1, 7 and 8 give an empty string, so toString yields
    // "" for anything outside that range that is checked here.
    const std::pair<unsigned int, const char*> names[] = {{0, ""},        {1, ""},       {2, "power"},
                                                          {3, "control"}, {4, "switch"}, {5, "feedback"},
                                                          {6, "program"}, {7, ""},       {8, ""}};
    for (const auto& n : names) {
        // The cast from a plain number lets the table reach values with no named enumerator.
        EXPECT_EQ(SystemDto::toString(static_cast<ZelServiceInterface::FunctionGroup>(n.first)), n.second)
            << n.first;
    }
}

TEST(SystemDescriptionTest, AnActiveFeedbackSystemListsItsBusesInItsOnlyGroup) {
    // The constructor that parses does not take Id from the element, so the id stays 0 until
    // setSystemId.
    SystemDto system(parse("<System Id=\"9\" Active=\"true\"/>"));
    EXPECT_EQ(system.getSystemId(), 0u);
    system.setSystemId(2);
    system.setSystemType(HSI88);
    system.setSystemName("HSI-88");
    system.setPort("COM1");
    system.setActive(true);
    vorn::Pointer<VersionDto> version = vorn::DynamicPointer<VersionDto>(new VersionDto());
    version->setName("Ver 1.00");
    system.setVersionDto(version);
    system.setFunctionGroups({ZelServiceInterface::FEEDBACK});
    system.setFeedbackBusDtos({vorn::DynamicPointer<FeedbackBusDto>(new FeedbackBusDto("left", 1, 32)),
                               vorn::DynamicPointer<FeedbackBusDto>(new FeedbackBusDto("right", 1, 0))});
    // Lists of groups that are not offered stay unwritten.
    system.setLocoProtocolDtos({vorn::DynamicPointer<LocoProtocolDto>(
        new LocoProtocolDto(vorn::DynamicPointer<LocoProtocol>(new LocoProtocol("D2"))))});
    system.setProgramTrackDtos({vorn::DynamicPointer<ProgramTrackDto>(new ProgramTrackDto(0, {}))});
    system.setDefaultLocoProtocol(vorn::DynamicPointer<std::string>(new std::string("D2")));

    // Separate bus objects are serialized for the expected text, so this test checks where the
    // buses go without fixing the FeedbackBus format itself.
    FeedbackBusDto left("left", 1, 32);
    FeedbackBusDto right("right", 1, 0);
    // Version is written before FunctionGroups, Active appears as "true", and the only group
    // listed is feedback, holding both buses in the order set.
    EXPECT_EQ(line(system), "<System Id=\"2\" Type=\"2\" Name=\"HSI-88\" Port=\"COM1\" Active=\"true\">"
                            "<Version Text=\"Ver 1.00\"/><FunctionGroups><FunctionGroup Name=\"feedback\">" +
                                line(left) + line(right) + "</FunctionGroup></FunctionGroups></System>");
}

// SerialNumber is added after Active only once set. Groups are written in the order passed to
// setFunctionGroups.
TEST(SystemDescriptionTest, SerialNumberIsWrittenOnlyWhenKnownAndGroupsCarryTheirLists) {
    SystemDto system;
    system.setSystemId(1);
    system.setSystemType(VELMORA);
    system.setSystemName("Velmora");
    system.setPort("USB1");
    system.setActive(true);
    system.setSerialNumber("A1");
    system.setFunctionGroups(
        {ZelServiceInterface::SWITCH, ZelServiceInterface::PROGRAM, ZelServiceInterface::SERVICE});
    DecoderProtocolDto* decoder =
        new DecoderProtocolDto(vorn::DynamicPointer<DecoderProtocol>(new DecoderProtocol("D")));
    decoder->setMaxAddress(2048);
    system.setDecoderProtocolDtos({vorn::DynamicPointer<DecoderProtocolDto>(decoder)});
    ProgramTrackDto* track = new ProgramTrackDto(0, {programProtocol("D")});
    track->setQuenorFinder(true);
    system.setProgramTrackDtos({vorn::DynamicPointer<ProgramTrackDto>(track)});
    system.setDefaultDecoderProtocol(vorn::DynamicPointer<std::string>(new std::string("D")));
    // The switch group carries the default decoder protocol as DefaultProtocol plus its decoder
    // protocols. The program group carries the track, and the SERVICE group writes with an empty
    // Name and no children.
    EXPECT_EQ(line(system), "<System Id=\"1\" Type=\"1\" Name=\"Velmora\" Port=\"USB1\" Active=\"true\" "
                            "SerialNumber=\"A1\"><FunctionGroups>"
                            "<FunctionGroup Name=\"switch\" DefaultProtocol=\"D\"><DecoderProtocol "
                            "MaxAddress=\"2048\">D</DecoderProtocol></FunctionGroup>"
                            "<FunctionGroup Name=\"program\"><ProgramTrack Id=\"0\" "
                            "QuenorFinder=\"1\"><ProgramProtocol ReadSupported=\"0\" "
                            "MaxAddress=\"1\" MaxCvRegister=\"2\" "
                            "MaxCvValue=\"3\">D</ProgramProtocol></ProgramTrack></FunctionGroup>"
                            "<FunctionGroup Name=\"\"/></FunctionGroups></System>");
}

// Both program DTOs report PROGRAM, and version, system and system list all report SERVICE.
// Routing on the group sends these three the same way.
TEST(DescriptionDtoTest, KindsAndGroups) {
    vorn::Pointer<LocoProtocol> loco = vorn::DynamicPointer<LocoProtocol>(new LocoProtocol("D2"));
    vorn::Pointer<DecoderProtocol> decoder = vorn::DynamicPointer<DecoderProtocol>(new DecoderProtocol("D"));
    struct KindCase {
        vorn::Pointer<Dto> dto;
        DtoType type;
        ZelServiceInterface::FunctionGroup group;
    };
    const KindCase cases[] = {
        {vorn::DynamicPointer<LocoProtocolDto>(new LocoProtocolDto(loco)), LOCO_PROTOCOL_DTO,
         ZelServiceInterface::CONTROL},
        {vorn::DynamicPointer<DecoderProtocolDto>(new DecoderProtocolDto(decoder)), DECODER_PROTOCOL_DTO,
         ZelServiceInterface::SWITCH},
        {programProtocol("M"), PROGRAM_PROTOCOL_DTO, ZelServiceInterface::PROGRAM},
        {vorn::DynamicPointer<ProgramTrackDto>(new ProgramTrackDto(0, {})), PROGRAM_TRACK_DTO,
         ZelServiceInterface::PROGRAM},
        {vorn::DynamicPointer<VersionDto>(new VersionDto()), VERSION_DTO, ZelServiceInterface::SERVICE},
        {vorn::DynamicPointer<SystemDto>(new SystemDto()), SYSTEM_DTO, ZelServiceInterface::SERVICE},
        {vorn::DynamicPointer<SystemListDto>(new SystemListDto()), SYSTEM_LIST_DTO,
         ZelServiceInterface::SERVICE},
    };
    for (const KindCase& c : cases) {
        EXPECT_EQ(c.dto->getDtoType(), c.type);
        // Streaming the type labels which case failed, since the cases have no names.
        EXPECT_EQ(c.dto->getFunctionGroup(), c.group) << c.type;
    }
}

} // namespace
