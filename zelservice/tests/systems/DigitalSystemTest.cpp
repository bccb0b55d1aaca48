/*
 * Checks the DigitalSystem base class through TestSystem, whose handlers log their own names and
 * whose public fields set what it reports. The dispatch tests run execute over a table with one
 * row per object type and check either which handler a SET or QUERY reaches or which ZelException
 * message number comes back through failure. The restart tests check the stop and start order, and
 * the answer given when a system did not come up. The description tests compare rendered System,
 * protocol and program-protocol XML against expected text. The last groups check that one system
 * runs one command at a time and how fireEvent treats listeners that throw or are removed.
 */
#include <array>
#include <chrono>
#include <functional>
#include <future>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/Latch.h"
#include "tests/support/TestSystem.h"
#include "vorn/xml/XmlBuilder.h"
#include "vorn/xml/XmlParser.h"
#include "zelservice/catalogues/ZelException.h"
#include "zelservice/vocabulary/ConfigDto.h"
#include "zelservice/vocabulary/DecoderProtocolDto.h"
#include "zelservice/vocabulary/EventDto.h"
#include "zelservice/vocabulary/LocoProtocolDto.h"
#include "zelservice/vocabulary/ProgramProtocolDto.h"
#include "zelservice/vocabulary/RestartDto.h"
#include "zelservice/vocabulary/SystemDto.h"
#include "zelservice/vocabulary/SystemErrorDto.h"
#include "zelservice/vocabulary/SystemListDto.h"

namespace {

using Group = ZelServiceInterface::FunctionGroup;

// Builds the object's XML tree and writes it out as one string, so a whole response or description
// can be compared as text in a single assertion.
std::string line(const vorn::Pointer<Dto>& dto) {
    std::ostringstream out;
    vorn::XmlBuilder builder(dto->toXml());
    builder.build(out);
    return out.str();
}

// Parses the text as a document and returns only its main element, which the DTO constructors
// below take to build a request from XML.
vorn::Pointer<vorn::XmlElement> parse(const std::string& text) {
    std::istringstream in(text);
    vorn::XmlParser parser;
    return parser.parse(in)->getMainElement();
}

// Constructs a T from the forwarded arguments and returns it as a plain Pointer<Dto>, so every row
// of the dispatch table can share one factory type.
template <class T, class... A> vorn::Pointer<Dto> dto(A&&... args) {
    return vorn::DynamicPointer<T>(new T(std::forward<A>(args)...));
}

// The message number of the ZelException that f throws; 0 when it throws none.
unsigned int failure(const std::function<void()>& f) {
    // Any other exception type escapes and fails the test. A ZelException whose id is 0 cannot be
    // told apart from no exception at all.
    try {
        f();
    } catch (const ZelException& e) {
        return e.getMessageId();
    }
    return 0;
}

// One row per object type. Each row records the handler name TestSystem is expected to log for a
// SET and for a QUERY of that object.
struct DispatchCase {
    DtoType type;
    std::function<vorn::Pointer<Dto>()> make;
    const char* setHandler;   // "" : not supported
    const char* queryHandler; // "" : not supported; "base": answered by the base
};

// make builds a fresh object on every call, so each test gets its own instance and can compare the
// response content against it by pointer.
std::vector<DispatchCase> dispatchCases() {
    return {
        {RESPONSE_DTO, [] { return dto<ResponseDto>(); }, "", ""},
        {POWER_DTO, [] { return dto<PowerDto>(0u); }, "handleCmdSetPower", "handleCmdQueryPower"},
        {LOCO_DTO,
         [] { return dto<LocoDto>(3u, vorn::DynamicPointer<LocoProtocol>(new LocoProtocol("D2"))); },
         "handleCmdSetLoco", "handleCmdQueryLoco"},
        {DECODER_DTO,
         [] { return dto<DecoderDto>(1u, vorn::DynamicPointer<DecoderProtocol>(new DecoderProtocol("M"))); },
         "handleCmdSetDecoder", "handleCmdQueryDecoder"},
        {EVENT_DTO, [] { return dto<EventDto>(1u, vorn::Pointer<Dto>()); }, "", ""},
        {SHORT_CIRCUIT_DTO, [] { return dto<ShortCircuitDto>(0u, true); }, "handleCmdSetShortCircuit", ""},
        {VERSION_DTO, [] { return dto<VersionDto>(); }, "", "handleCmdQueryVersion"},
        {SYSTEM_DTO, [] { return dto<SystemDto>(); }, "", "base"},
        {SYSTEM_LIST_DTO, [] { return dto<SystemListDto>(); }, "", ""},
        {LOCO_PROTOCOL_DTO,
         [] { return dto<LocoProtocolDto>(vorn::DynamicPointer<LocoProtocol>(new LocoProtocol("D2"))); }, "",
         "base"},
        {DECODER_PROTOCOL_DTO,
         [] {
             return dto<DecoderProtocolDto>(vorn::DynamicPointer<DecoderProtocol>(new DecoderProtocol("M")));
         },
         "", "base"},
        {SYSTEM_ERROR_DTO, [] { return dto<SystemErrorDto>(std::string("x"), 1u); }, "", ""},
        {FEEDBACK_BUS_DTO, [] { return dto<FeedbackBusDto>(std::string("left"), 1u, 16u); }, "",
         "handleCmdQueryFeedbackBus"},
        {FEEDBACK_DTO, [] { return dto<FeedbackDto>(1u); }, "", "handleCmdQueryFeedback"},
        {CONFIG_DTO, [] { return dto<ConfigDto>(parse("<Config/>")); }, "", ""},
        {RESTART_DTO, [] { return dto<RestartDto>(); }, "", ""},
        {PROGRAM_TRACK_DTO,
         [] { return dto<ProgramTrackDto>(0u, std::vector<vorn::Pointer<ProgramProtocolDto>>()); }, "", ""},
        {PROGRAM_PROTOCOL_DTO,
         [] {
             return dto<ProgramProtocolDto>(vorn::DynamicPointer<ProgramProtocol>(new ProgramProtocol("D")));
         },
         "", ""},
        {PROGRAM_MODE_DTO, [] { return dto<ProgramModeDto>(1u); }, "handleCmdSetProgramMode",
         "handleCmdQueryProgramMode"},
        {CV_REGISTER_DTO, [] { return dto<CvRegisterDto>(1u, 3u); }, "handleCmdSetCvRegister",
         "handleCmdQueryCvRegister"},
        {QUENOR_FINDER_DTO,
         [] { return dto<QuenorFinderDto>(parse("<QuenorFinder Id=\"5\" Address=\"3\"/>")); },
         "handleCmdSetQuenorFinder", ""},
    };
}

// A data object of a kind the systems do not know.
class StrangeDto : public Dto {
public:
    DtoType getDtoType() const override { return static_cast<DtoType>(21); }
    vorn::Pointer<vorn::XmlElement> toXml() const override {
        return vorn::DynamicPointer<vorn::XmlElement>(new vorn::XmlElement("Strange"));
    }
    // It reports the power group, so the only thing that sets this object apart from a power
    // command is its type.
    Group getFunctionGroup() const override { return ZelServiceInterface::POWER; }
};

// For each row, a SET with no handler must fail with message 19. Otherwise it must add exactly one
// log entry, the handler's name, and echo the same object back as content. The QUERY check then
// follows the same pattern.
TEST(DigitalSystemDispatchTest, SetAndQueryReachTheHandlerOfTheirObject) {
    TestSystem system(1);
    system.locoProtocols = {"D2"};
    system.decoderProtocols = {"M"};
    for (const DispatchCase& c : dispatchCases()) {
        vorn::Pointer<Dto> object = c.make();
        ASSERT_EQ(object->getDtoType(), c.type);

        // The log size is taken before each command, so every step checks only the entries that
        // command added and not those of earlier rows.
        size_t before = system.getLog().size();
        // setHandler is a C string, so testing its first character for 0 picks out the "" rows.
        if (*c.setHandler == 0) {
            EXPECT_EQ(failure([&] { system.execute(ZelServiceInterface::SET, object); }), 19u) << c.type;
        } else {
            vorn::Pointer<ResponseDto> response = system.execute(ZelServiceInterface::SET, object);
            ASSERT_EQ(system.getLog().size(), before + 1) << c.type;
            EXPECT_EQ(system.getLog().back(), c.setHandler);
            EXPECT_TRUE(response->getContentDto() == object);
        }

        before = system.getLog().size();
        std::string query = c.queryHandler;
        if (query.empty()) {
            EXPECT_EQ(failure([&] { system.execute(ZelServiceInterface::QUERY, object); }), 19u) << c.type;
        } else if (query == "base") {
            vorn::Pointer<ResponseDto> response = system.execute(ZelServiceInterface::QUERY, object);
            EXPECT_EQ(response->getContentDto()->getDtoType(), c.type);
            EXPECT_FALSE(response->getContentDto() == object) << "answered with a new description";
        } else {
            vorn::Pointer<ResponseDto> response = system.execute(ZelServiceInterface::QUERY, object);
            ASSERT_EQ(system.getLog().size(), before + 1) << c.type;
            EXPECT_EQ(system.getLog().back(), query);
            EXPECT_TRUE(response->getContentDto() == object);
        }
    }
    // An object whose type matches no row is refused with 19 for both SET and QUERY.
    vorn::Pointer<Dto> strange = vorn::DynamicPointer<StrangeDto>(new StrangeDto());
    EXPECT_EQ(failure([&] { system.execute(ZelServiceInterface::SET, strange); }), 19u);
    EXPECT_EQ(failure([&] { system.execute(ZelServiceInterface::QUERY, strange); }), 19u);
}

// With handlers switched off, every SET fails with 19. The system description still answers (0).
// The protocol queries fail with 39 because this fresh system lists no protocols, and all other
// queries fail with 19. The empty log proves that no handler ran.
TEST(DigitalSystemDispatchTest, TheBaseAloneAnswersOnlyTheDescriptionQueries) {
    TestSystem system(1);
    system.handlers = false;
    for (const DispatchCase& c : dispatchCases()) {
        vorn::Pointer<Dto> object = c.make();
        EXPECT_EQ(failure([&] { system.execute(ZelServiceInterface::SET, object); }), 19u) << c.type;
        unsigned int expected = 19;
        if (c.type == SYSTEM_DTO) {
            expected = 0;
        } else if (c.type == LOCO_PROTOCOL_DTO || c.type == DECODER_PROTOCOL_DTO) {
            expected = 39; // no protocol is supported
        }
        EXPECT_EQ(failure([&] { system.execute(ZelServiceInterface::QUERY, object); }), expected) << c.type;
    }
    EXPECT_TRUE(system.getLog().empty());
}

// A SET or QUERY without an object fails with 5. SHUTDOWN fails with 18 with or without an object,
// and so does the command value 9. In none of these cases is a handler reached.
TEST(DigitalSystemDispatchTest, CommandsWithoutObjectAndOtherCommands) {
    TestSystem system(1);
    vorn::Pointer<Dto> none;
    vorn::Pointer<Dto> power = dto<PowerDto>(0u);
    EXPECT_EQ(failure([&] { system.execute(ZelServiceInterface::SET, none); }), 5u);
    EXPECT_EQ(failure([&] { system.execute(ZelServiceInterface::QUERY, none); }), 5u);
    EXPECT_EQ(failure([&] { system.execute(ZelServiceInterface::SHUTDOWN, none); }), 18u);
    EXPECT_EQ(failure([&] { system.execute(ZelServiceInterface::SHUTDOWN, power); }), 18u);
    EXPECT_EQ(failure([&] { system.execute(static_cast<ZelServiceInterface::Command>(9), power); }), 18u);
    EXPECT_TRUE(system.getLog().empty());
}

// Each RESTART, with a null object or with a power object, answers with an empty response and
// carries a restart event for the other clients. So two calls log stop, start, stop, start.
TEST(DigitalSystemRestartTest, StopsStartsAndAnnouncesTheRestart) {
    TestSystem system(4);
    for (vorn::Pointer<Dto> object : {vorn::Pointer<Dto>(), dto<PowerDto>(0u)}) {
        vorn::Pointer<ResponseDto> response = system.execute(ZelServiceInterface::RESTART, object);
        EXPECT_EQ(line(response), "<Response Errors=\"0\" System=\"0\"/>");
        ASSERT_FALSE(response->getEventContentDto().isNull());
        EXPECT_EQ(response->getEventContentDto()->getDtoType(), RESTART_DTO);
    }
    EXPECT_EQ(system.getLog(), (std::vector<std::string>{"stop", "start", "stop", "start"}));
}

// Whether the system runs is asked after its start: an enabled system that did not come up answers with
// the refusal its requests get while inactive, and the other clients hear of the restart all the same.
// A system that is not enabled restarts as ever.
TEST(DigitalSystemRestartTest, AnEnabledSystemThatDidNotComeUpAnswersWithItsInactiveRefusal) {
    // The answer a successful restart gives: no errors and no content.
    const std::string restarted = "<Response Errors=\"0\" System=\"0\"/>";
    struct Case {
        const char* name;
        DigitalSystem::SystemType type;
        bool enabled;
        bool activeBefore;
        bool activeAfter;
        std::string answer;
    };
    // The "stays down" rows start out active and end up inactive. Their expected refusal shows
    // that activity is checked after the start, not before it.
    const Case cases[] = {
        {"station comes up", VELMORA, true, false, true, restarted},
        {"station stays down", VELMORA, true, true, false,
         "<Response Errors=\"1\" System=\"0\"><Message Id=\"0064\">Error: the Velmora is inactive.</Message>"
         "</Response>"},
        {"HSI-88 stays down", HSI88, true, true, false,
         "<Response Errors=\"1\" System=\"0\"><Message Id=\"0065\">Error: the HSI-88 is inactive.</Message>"
         "</Response>"},
        {"station not enabled", VELMORA, false, false, false, restarted},
        {"HSI-88 not enabled", HSI88, false, false, false, restarted},
    };
    for (const Case& c : cases) {
        TestSystem system(4, c.type);
        system.enabled = c.enabled;
        system.active = c.activeBefore;
        // onStart sets active during start, which gives the system the state that the check after
        // start will read.
        system.onStart = [&system, &c] { system.active = c.activeAfter; };
        vorn::Pointer<ResponseDto> response =
            system.execute(ZelServiceInterface::RESTART, vorn::Pointer<Dto>());
        EXPECT_EQ(line(response), c.answer) << c.name;
        ASSERT_FALSE(response->getEventContentDto().isNull()) << c.name;
        EXPECT_EQ(response->getEventContentDto()->getDtoType(), RESTART_DTO) << c.name;
        // Stop and start both run in every case, including those answered with a refusal.
        EXPECT_EQ(system.getLog(), (std::vector<std::string>{"stop", "start"})) << c.name;
    }
}

// onStart throws message 49, and the RESTART passes that on. A query from a second thread must
// then finish within 30 seconds, which it can only do if the command lock was released on the
// exception path.
TEST(DigitalSystemRestartTest, AFailedStartLeavesTheCommandLockFree) {
    TestSystem system(4);
    system.onStart = [] { throw ZelException(49, "no answer"); };
    EXPECT_EQ(failure([&] { system.execute(ZelServiceInterface::RESTART, vorn::Pointer<Dto>()); }), 49u);

    // Another thread gets the lock (the lock is recursive, so this thread would get it anyway).
    std::future<std::string> other = std::async(std::launch::async, [&] {
        // The query goes through execute, so it needs the command lock. Its content's XML name,
        // Power, shows that it ran to the end.
        return system.execute(ZelServiceInterface::QUERY, dto<PowerDto>(0u))
            ->getContentDto()
            ->toXml()
            ->getName();
    });
    ASSERT_EQ(other.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(other.get(), "Power");
}

// ---- description --------------------------------------------------------------------------------

vorn::Pointer<VersionDto> version(const std::string& name) {
    // A version description carrying only the given name.
    vorn::Pointer<VersionDto> v = vorn::DynamicPointer<VersionDto>(new VersionDto());
    v->setName(name);
    return v;
}

// Wraps a string in a Pointer, the form the default-protocol fields take.
vorn::Pointer<std::string> text(const std::string& value) {
    return vorn::DynamicPointer<std::string>(new std::string(value));
}

// Groups, protocols, a default, a version and a bus are all set, yet the inactive system writes
// only Id, Type, Name, Port and Active, with an empty FunctionGroups element. A serial number that
// is set is still carried.
TEST(DigitalSystemDescriptionTest, AnInactiveSystemIsDescribedByItsIdentityAlone) {
    TestSystem system(2);
    system.active = false;
    system.groups = {ZelServiceInterface::FEEDBACK, ZelServiceInterface::CONTROL};
    system.locoProtocols = {"D2"};
    system.defaultLocoProtocol = text("D2");
    system.version = version("V1");
    system.feedbackBuses = {vorn::DynamicPointer<FeedbackBusDto>(new FeedbackBusDto("left", 1, 16))};
    EXPECT_EQ(line(system.getSystemDto()), "<System Id=\"2\" Type=\"2\" Name=\"HSI-88\" Port=\"COM3\" "
                                           "Active=\"false\"><FunctionGroups/></System>");

    system.serialNumber = "0815";
    vorn::Pointer<SystemDto> description = system.getSystemDto();
    EXPECT_EQ(description->getSerialNumber(), "0815");
    EXPECT_TRUE(description->getVersionDto().isNull());
    EXPECT_TRUE(description->getFunctionGroups().empty());
    EXPECT_TRUE(description->getLocoProtocolDtos().empty());
    EXPECT_TRUE(description->getFeedbackBusDtos().empty());
}

TEST(DigitalSystemDescriptionTest, AnActiveSystemIsDescribedInFull) {
    // An active system writes everything. Power comes before control, and only control has a
    // DefaultProtocol and a LocoProtocol child. Decoder protocol M does not appear, because the
    // switch group is not supported.
    TestSystem system(1, VELMORA);
    system.name = "Velmora";
    system.port = "USB1";
    system.serialNumber = "1234";
    system.version = version("1.2");
    system.groups = {ZelServiceInterface::CONTROL, ZelServiceInterface::POWER};
    system.locoProtocols = {"D2"};
    system.decoderProtocols = {"M"};
    system.defaultLocoProtocol = text("D2");
    system.defaultDecoderProtocol = text("M");
    EXPECT_EQ(
        line(system.execute(ZelServiceInterface::QUERY, dto<SystemDto>(parse("<System Id=\"7\"/>")))),
        "<Response Errors=\"0\" System=\"0\"><System Id=\"1\" Type=\"1\" Name=\"Velmora\" Port=\"USB1\" "
        "Active=\"true\" SerialNumber=\"1234\"><Version Text=\"1.2\"/><FunctionGroups>"
        "<FunctionGroup Name=\"power\"/><FunctionGroup Name=\"control\" DefaultProtocol=\"D2\">"
        "<LocoProtocol MaxAddress=\"127\" MaxSpeedStep=\"126\" Functions=\"29\" AbsoluteDirection=\"1\">D2"
        "</LocoProtocol></FunctionGroup></FunctionGroups></System></Response>");
}

// Whatever the set holds, groups are listed in the order power, control, switch, feedback,
// program. SERVICE and NO_GROUP are never listed, so a system with only SERVICE lists nothing.
TEST(DigitalSystemDescriptionTest, GroupsAreListedInTheirFixedOrderWithoutTheServiceGroup) {
    struct GroupCase {
        std::set<Group> supported;
        std::vector<Group> listed;
    };
    const GroupCase cases[] = {
        {{ZelServiceInterface::PROGRAM, ZelServiceInterface::SERVICE, ZelServiceInterface::FEEDBACK,
          ZelServiceInterface::SWITCH, ZelServiceInterface::POWER, ZelServiceInterface::CONTROL,
          ZelServiceInterface::NO_GROUP},
         {ZelServiceInterface::POWER, ZelServiceInterface::CONTROL, ZelServiceInterface::SWITCH,
          ZelServiceInterface::FEEDBACK, ZelServiceInterface::PROGRAM}},
        {{ZelServiceInterface::PROGRAM, ZelServiceInterface::SWITCH, ZelServiceInterface::POWER,
          ZelServiceInterface::CONTROL},
         {ZelServiceInterface::POWER, ZelServiceInterface::CONTROL, ZelServiceInterface::SWITCH,
          ZelServiceInterface::PROGRAM}},
        {{ZelServiceInterface::FEEDBACK}, {ZelServiceInterface::FEEDBACK}},
        {{ZelServiceInterface::SERVICE}, {}},
    };
    for (const GroupCase& c : cases) {
        TestSystem system(1);
        system.groups = c.supported;
        EXPECT_EQ(system.getSystemDto()->getFunctionGroups(), c.listed);
    }
}

// The five loco protocols are given in a scrambled order. They come back as M1, M5, D2, X0 and Q7
// is not listed. The decoder protocols D and M come back as M then D.
TEST(DigitalSystemDescriptionTest, ProtocolsFollowTheCatalogueOrder) {
    TestSystem system(1);
    system.locoProtocols = {"X0", "D2", "M5", "M1", "Q7"};
    system.decoderProtocols = {"D", "M"};
    std::vector<std::string> loco;
    for (const vorn::Pointer<LocoProtocolDto>& p : system.getSystemDto()->getLocoProtocolDtos()) {
        loco.push_back(p->getProtocol()->getId());
    }
    EXPECT_EQ(loco, (std::vector<std::string>{"M1", "M5", "D2", "X0"}));
    std::vector<std::string> decoder;
    for (const vorn::Pointer<DecoderProtocolDto>& p : system.getSystemDto()->getDecoderProtocolDtos()) {
        decoder.push_back(p->getProtocol()->getId());
    }
    EXPECT_EQ(decoder, (std::vector<std::string>{"M", "D"}));
}

// D2 is written only on control and M only on switch. Power and feedback get no DefaultProtocol,
// and an empty group set writes a self-closed FunctionGroups. The assertion searches for the
// fragment, so the surrounding System element does not matter.
TEST(DigitalSystemDescriptionTest, EachDefaultIsWrittenOnlyInsideItsOwnGroup) {
    struct DefaultCase {
        std::set<Group> groups;
        const char* functionGroups;
    };
    const DefaultCase cases[] = {
        {{ZelServiceInterface::CONTROL, ZelServiceInterface::SWITCH},
         "<FunctionGroups><FunctionGroup Name=\"control\" DefaultProtocol=\"D2\"/>"
         "<FunctionGroup Name=\"switch\" DefaultProtocol=\"M\"/></FunctionGroups>"},
        {{ZelServiceInterface::CONTROL},
         "<FunctionGroups><FunctionGroup Name=\"control\" DefaultProtocol=\"D2\"/></FunctionGroups>"},
        {{ZelServiceInterface::SWITCH},
         "<FunctionGroups><FunctionGroup Name=\"switch\" DefaultProtocol=\"M\"/></FunctionGroups>"},
        {{ZelServiceInterface::POWER, ZelServiceInterface::FEEDBACK},
         "<FunctionGroups><FunctionGroup Name=\"power\"/><FunctionGroup "
         "Name=\"feedback\"/></FunctionGroups>"},
        {{}, "<FunctionGroups/>"},
    };
    for (const DefaultCase& c : cases) {
        TestSystem system(1);
        system.groups = c.groups;
        system.defaultLocoProtocol = text("D2");
        system.defaultDecoderProtocol = text("M");
        std::string written = line(system.getSystemDto());
        EXPECT_NE(written.find(c.functionGroups), std::string::npos) << written;
    }
}

// A system that offers fewer locomotive addresses than the catalogue.
class SmallSystem : public TestSystem {
public:
    // Built as system 1. Its only change is the maximum loco address.
    SmallSystem() : TestSystem(1) {}
    // Reports 99 for every protocol, so a query answer can show a limit that comes from the system
    // and not from the catalogue.
    unsigned int getMaxLocoAddress(vorn::Pointer<LocoProtocol> /*protocol*/) override { return 99; }
};

// The MaxAddress of 5 in the request is ignored, and the answer has the system's 99 along with the
// other D2 limits. Protocols the system does not list are refused with 39.
TEST(DigitalSystemDescriptionTest, ProtocolQueriesAnswerWithTheSystemsLimits) {
    SmallSystem system;
    system.locoProtocols = {"D2"};
    system.decoderProtocols = {"D"};
    auto query = [&](vorn::Pointer<Dto> request) {
        return line(system.execute(ZelServiceInterface::QUERY, request)->getContentDto());
    };
    EXPECT_EQ(
        query(dto<LocoProtocolDto>(parse("<LocoProtocol MaxAddress=\"5\">D2</LocoProtocol>"))),
        "<LocoProtocol MaxAddress=\"99\" MaxSpeedStep=\"126\" Functions=\"29\" AbsoluteDirection=\"1\">D2"
        "</LocoProtocol>");
    EXPECT_EQ(query(dto<DecoderProtocolDto>(parse("<DecoderProtocol>D</DecoderProtocol>"))),
              "<DecoderProtocol MaxAddress=\"2048\">D</DecoderProtocol>");
    EXPECT_EQ(failure([&] { query(dto<LocoProtocolDto>(parse("<LocoProtocol>M1</LocoProtocol>"))); }), 39u);
    EXPECT_EQ(failure([&] { query(dto<DecoderProtocolDto>(parse("<DecoderProtocol>M</DecoderProtocol>"))); }),
              39u);

    // Without the override, M1 answers with the limits it has in the catalogue, including
    // MaxAddress 80.
    TestSystem plain(1);
    plain.locoProtocols = {"D2", "M1"};
    EXPECT_EQ(line(plain
                       .execute(ZelServiceInterface::QUERY,
                                dto<LocoProtocolDto>(parse("<LocoProtocol>M1</LocoProtocol>")))
                       ->getContentDto()),
              "<LocoProtocol MaxAddress=\"80\" MaxSpeedStep=\"14\" Functions=\"1\" AbsoluteDirection=\"0\">M1"
              "</LocoProtocol>");
}

// Each program protocol answers with its own catalogue limits. ReadSupported is 0 for both
// protocols on TestSystem.
TEST(DigitalSystemDescriptionTest, ProgramProtocolsCarryTheCataloguesLimits) {
    TestSystem system(1);
    EXPECT_EQ(
        line(system.getProgramProtocolDto(vorn::DynamicPointer<ProgramProtocol>(new ProgramProtocol("D")))),
        "<ProgramProtocol ReadSupported=\"0\" MaxAddress=\"16127\" MaxCvRegister=\"1024\" "
        "MaxCvValue=\"255\">D</ProgramProtocol>");
    EXPECT_EQ(
        line(system.getProgramProtocolDto(vorn::DynamicPointer<ProgramProtocol>(new ProgramProtocol("M")))),
        "<ProgramProtocol ReadSupported=\"0\" MaxAddress=\"80\" MaxCvRegister=\"80\" "
        "MaxCvValue=\"79\">M</ProgramProtocol>");
}

// ---- command lock -------------------------------------------------------------------------------

TEST(DigitalSystemLockTest, CommandsOfOneSystemRunOneAtATime) {
    // Two separate systems share one onHandler only through first. second has no hook and is used
    // only to show that its lock is a separate one.
    TestSystem first(1);
    TestSystem second(2);
    Latch firstEntered;
    Latch release;
    Latch secondEntered;
    first.onHandler = [&](const std::string& handler) {
        if (handler == "handleCmdSetPower") {
            firstEntered.open();
            release.wait();
        } else {
            secondEntered.open();
        }
    };

    // The holder's SET blocks inside its handler until release opens, so it keeps the first
    // system's command lock the whole time.
    std::thread holder([&] { first.execute(ZelServiceInterface::SET, dto<PowerDto>(0u)); });
    ASSERT_TRUE(firstEntered.wait());

    // Another system is not held up.
    std::future<void> elsewhere = std::async(
        std::launch::async, [&] { second.execute(ZelServiceInterface::QUERY, dto<PowerDto>(0u)); });
    // A command on the second system finishes while the first system's lock is held.
    EXPECT_EQ(elsewhere.wait_for(std::chrono::seconds(30)), std::future_status::ready);

    // The same system is: its second command does not enter while the first one runs.
    std::thread waiter([&] { first.execute(ZelServiceInterface::QUERY, dto<PowerDto>(0u)); });
    // A bounded 200 ms wait is the most a negative check can do. If the second command entered
    // during that window, secondEntered would already be open.
    EXPECT_FALSE(secondEntered.wait(std::chrono::milliseconds(200)));
    release.open();
    EXPECT_TRUE(secondEntered.wait());
    holder.join();
    waiter.join();
    // The log shows the blocked query ran only after the SET.
    EXPECT_EQ(first.getLog(), (std::vector<std::string>{"handleCmdSetPower", "handleCmdQueryPower"}));
}

// ---- events -------------------------------------------------------------------------------------

struct Listener : DigitalSystemListener {
    // Run after each event is recorded. A test sets it to throw or to change the listener list in
    // the middle of a walk.
    std::function<void()> action;
    std::vector<vorn::Pointer<EventDto>> heard;
    std::thread::id thread;

    // Records the event and the thread it arrived on before running action, so a listener that
    // throws has still heard the event.
    void notifyEvent(vorn::Pointer<EventDto> event) override {
        heard.push_back(event);
        thread = std::this_thread::get_id();
        if (action) {
            action();
        }
    }
};

// Wraps the listener's address. The remove calls below build a fresh wrapper, so the system must
// match listeners by address for them to work.
vorn::Pointer<DigitalSystemListener> ref(Listener& listener) {
    return vorn::StaticPointer<DigitalSystemListener>(&listener);
}

vorn::Pointer<EventDto> restartEvent(unsigned int systemId) {
    return vorn::DynamicPointer<EventDto>(new EventDto(systemId, dto<RestartDto>()));
}

// The middle listener throws a runtime_error, and later a ZelException. fireEvent lets neither
// escape, and the listener after the thrower still hears every event.
TEST(DigitalSystemEventTest, EveryListenerHearsTheEventWhenOneThrows) {
    TestSystem system(1);
    // An array keeps the walk's address order equal to the index order, so the thrower is in the middle.
    std::array<Listener, 3> listeners;
    listeners[1].action = [] { throw std::runtime_error("client gone"); };
    for (Listener& l : listeners) {
        system.addListener(ref(l));
    }
    // Adding a listener that is already registered does not make it hear each event twice, as the
    // size checks below show.
    system.addListener(ref(listeners[0])); // once only

    vorn::Pointer<EventDto> event = restartEvent(1);
    EXPECT_NO_THROW(system.fireEvent(event));
    for (Listener& l : listeners) {
        ASSERT_EQ(l.heard.size(), 1u);
        EXPECT_TRUE(l.heard[0] == event);
    }

    listeners[1].action = [] { throw ZelException(22, "closed"); };
    EXPECT_NO_THROW(system.fireEvent(event));
    EXPECT_EQ(listeners[2].heard.size(), 2u);

    // After removal, listener 1 stays at two events while listener 0 reaches three.
    system.removeListener(ref(listeners[1]));
    system.fireEvent(event);
    EXPECT_EQ(listeners[0].heard.size(), 3u);
    EXPECT_EQ(listeners[1].heard.size(), 2u);
}

// Listener 0 removes itself and listener 2 during the first walk. Listener 1 still hears the
// event, listener 2 is skipped, and the second walk reaches only listener 1.
TEST(DigitalSystemEventTest, ListenersRemovedDuringTheWalkAreSkipped) {
    TestSystem system(1);
    std::array<Listener, 3> listeners;
    listeners[0].action = [&] {
        system.removeListener(ref(listeners[0]));
        system.removeListener(ref(listeners[2]));
    };
    for (Listener& l : listeners) {
        system.addListener(ref(l));
    }
    system.fireEvent(restartEvent(1));
    EXPECT_EQ(listeners[0].heard.size(), 1u);
    EXPECT_EQ(listeners[1].heard.size(), 1u);
    EXPECT_EQ(listeners[2].heard.size(), 0u);

    system.fireEvent(restartEvent(1));
    EXPECT_EQ(listeners[0].heard.size(), 1u);
    EXPECT_EQ(listeners[1].heard.size(), 2u);
}

// fireEvent delivers to listeners on the calling thread before returning. An event fired inside a
// handler has therefore been heard before the command ends.
TEST(DigitalSystemEventTest, AnEventFiredInsideACommandReachesTheListenerBeforeTheCommandEnds) {
    TestSystem system(1);
    Listener listener;
    system.addListener(ref(listener));
    size_t heardInside = 0;
    system.onHandler = [&](const std::string&) {
        system.fireEvent(restartEvent(1));
        heardInside = listener.heard.size();
    };
    system.execute(ZelServiceInterface::SET, dto<PowerDto>(0u));
    EXPECT_EQ(heardInside, 1u);
    EXPECT_EQ(listener.thread, std::this_thread::get_id());
    system.removeListener(ref(listener));
}

} // namespace
