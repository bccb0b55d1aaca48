/*
 * Tests for the DTOs that carry commands and answers: responses, events, system errors, restart,
 * config, and the loco, decoder, power, feedback, program mode, CV register and finder states.
 * Helpers wrap values in pointers, build a DTO from a parsed line, and write a DTO to one line.
 * The tests fix how response messages are numbered and worded in the catalogue language, and the
 * DtoType, FunctionGroup and element name of every class. They also fix which getters hand out
 * shared values and which hand out copies, how program mode resets, and the order of bus contacts.
 * Round trips check that written values are read back unchanged.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/support/DtoTestSupport.h"
#include "vorn/core/Exception.h"
#include "vorn/core/LanguageCode.h"
#include "zelservice/catalogues/ZelNls.h"
#include "zelservice/vocabulary/ConfigDto.h"
#include "zelservice/vocabulary/CvRegisterDto.h"
#include "zelservice/vocabulary/DecoderDto.h"
#include "zelservice/vocabulary/EventDto.h"
#include "zelservice/vocabulary/FeedbackBusDto.h"
#include "zelservice/vocabulary/FeedbackDto.h"
#include "zelservice/vocabulary/LocoDto.h"
#include "zelservice/vocabulary/PowerDto.h"
#include "zelservice/vocabulary/ProgramModeDto.h"
#include "zelservice/vocabulary/QuenorFinderDto.h"
#include "zelservice/vocabulary/ResponseDto.h"
#include "zelservice/vocabulary/RestartDto.h"
#include "zelservice/vocabulary/ShortCircuitDto.h"
#include "zelservice/vocabulary/SystemErrorDto.h"

namespace {

// Puts a heap copy of v behind a pointer, for the optional fields whose setters take pointers.
template <class T> vorn::Pointer<T> value(T v) {
    return vorn::DynamicPointer<T>(new T(v));
}

// Builds a D from the main element of the parsed line, using the same constructor path as a
// request.
template <class D> vorn::Pointer<D> parse(const std::string& line) {
    return vorn::DynamicPointer<D>(new D(parseLine(line)));
}

std::string write(const Dto& dto) {
    return writeLine(dto.toXml());
}

// The answers are written in the language of the process-wide catalogue; each test starts without one.
class AnswerTest : public ::testing::Test {
protected:
    // Resetting the catalogue both before and after each test means every test starts without one.
    // The language installed by ErrorTextInTheCatalogueLanguage therefore cannot reach later
    // tests, and with no catalogue the expected texts are the English ones.
    void SetUp() override { ZelNls::pNls = nullptr; }
    void TearDown() override { ZelNls::pNls = nullptr; }
};

TEST_F(AnswerTest, ResponseLines) {
    ResponseDto empty;
    // A response without messages writes Errors="0" and System="0" with no children.
    EXPECT_EQ("<Response Errors=\"0\" System=\"0\"/>", write(empty));

    ResponseDto error(ZelNls::OBJECT_NOT_SUPPORTED, "");
    EXPECT_EQ(
        "<Response Errors=\"1\" System=\"0\"><Message Id=\"0019\">Error: object not supported.</Message>"
        "</Response>",
        write(error));

    ResponseDto failure(ZelNls::COMMAND_NOT_SUCCESSFUL, "link lost");
    failure.setSystemId(12);
    EXPECT_EQ(12u, failure.getSystemId());
    EXPECT_EQ(
        "<Response Errors=\"1\" System=\"12\"><Message Id=\"0022\">Error: command not successful: link lost"
        "</Message></Response>",
        write(failure));

    // A plain number works as the id too: 5 is written as "0005".
    ResponseDto single(5, "");
    EXPECT_EQ("0005", single.toXml()->getElement("Message")->getAttribute("Id")->getValue());
}

TEST_F(AnswerTest, ResponseContentIsWrittenEventContentNever) {
    vorn::Pointer<Dto> power = vorn::DynamicPointer<Dto>(new PowerDto(0));
    ResponseDto answer(power);
    answer.setSystemId(1);
    EXPECT_EQ("<Response Errors=\"0\" System=\"1\"><Power/></Response>", write(answer));
    EXPECT_EQ(power, answer.getContentDto());
    EXPECT_TRUE(answer.getEventContentDto().isNull());

    answer.setEventContentDto(vorn::DynamicPointer<Dto>(new ShortCircuitDto(0, true)));
    EXPECT_EQ("<Response Errors=\"0\" System=\"1\"><Power/></Response>", write(answer));

    ResponseDto onlyEvent;
    onlyEvent.setEventContentDto(power);
    EXPECT_EQ(power, onlyEvent.getEventContentDto());
    EXPECT_EQ("<Response Errors=\"0\" System=\"0\"/>", write(onlyEvent));
}

TEST_F(AnswerTest, ErrorTextInTheCatalogueLanguage) {
    // Only the text follows the catalogue language: ids 22 and 19 match the constants written as
    // 0022 and 0019 in ResponseLines, and the id attribute is unchanged.
    ZelNls::pNls = vorn::DynamicPointer<vorn::Nls>(new ZelNls(vorn::LanguageCode("DE")));
    vorn::Pointer<vorn::XmlElement> message = ResponseDto(22, "Abbruch").toXml()->getElement("Message");
    EXPECT_EQ("0022", message->getAttribute("Id")->getValue());
    EXPECT_EQ("Fehler: Befehl konnte nicht erfolgreich ausgef\xFChrt werden: Abbruch",
              message->getFirstValue());

    ZelNls::pNls = vorn::DynamicPointer<vorn::Nls>(new ZelNls(vorn::LanguageCode("NL")));
    EXPECT_EQ("Fout: object wordt niet ondersteund.",
              ResponseDto(19, "").toXml()->getElement("Message")->getFirstValue());
}

TEST_F(AnswerTest, EventSystemErrorRestartConfigLines) {
    // A null content pointer writes an empty Event.
    EXPECT_EQ("<Event System=\"2\"/>", write(EventDto(2, vorn::Pointer<Dto>())));
    vorn::Pointer<FeedbackDto> contact = vorn::DynamicPointer<FeedbackDto>(new FeedbackDto("right", 12));
    contact->setValue(value(1u));
    EXPECT_EQ("<Event System=\"3\"><Feedback Bus=\"right\" Address=\"12\">1</Feedback></Event>",
              write(EventDto(3, contact)));

    // An empty message writes no element text, and the error code is written as ErrorCode.
    EXPECT_EQ("<SystemError ErrorCode=\"7\"/>", write(SystemErrorDto("", 7)));
    SystemErrorDto overload("Overload", 3);
    EXPECT_EQ("Overload", overload.getMessage());
    EXPECT_EQ(3u, overload.getErrorcode());
    EXPECT_EQ("<SystemError ErrorCode=\"3\">Overload</SystemError>", write(overload));

    EXPECT_EQ("<Restart/>", write(RestartDto()));

    vorn::Pointer<vorn::XmlElement> config = parseLine("<Config><Service/></Config>");
    ConfigDto configDto(config);
    // toXml returns the very element the DTO was built from, and the same pointer on every call.
    // After setXmlElementConfig it returns the replacement, so the element name comes from
    // whatever was stored: here it is Service, not Config.
    EXPECT_EQ(config, configDto.toXml());
    EXPECT_EQ(configDto.toXml(), configDto.toXml());
    vorn::Pointer<vorn::XmlElement> replaced =
        vorn::DynamicPointer<vorn::XmlElement>(new vorn::XmlElement("Service"));
    configDto.setXmlElementConfig(replaced);
    EXPECT_EQ(replaced, configDto.getXmlElementConfig());
    EXPECT_EQ(replaced, configDto.toXml());
}

struct KindCase {
    const char* element;
    // A factory instead of a ready object, so each DTO is built inside the loop under its
    // SCOPED_TRACE label.
    std::function<vorn::Pointer<Dto>()> make;
    DtoType type;
    ZelServiceInterface::FunctionGroup group;
};

// The systems dispatch on the type and the service routes on the group; the element name must match.
TEST(DtoKindTest, TypeGroupAndElementOfEveryClass) {
    auto loco = vorn::DynamicPointer<LocoProtocol>(new LocoProtocol("M1"));
    auto decoder = vorn::DynamicPointer<DecoderProtocol>(new DecoderProtocol("M"));
    // Response reports NONE, while Event and SystemError report NO_GROUP: these are two distinct
    // group values.
    const KindCase cases[] = {
        {"Response", [] { return vorn::DynamicPointer<Dto>(new ResponseDto()); }, RESPONSE_DTO,
         ZelServiceInterface::NONE},
        {"Power", [] { return vorn::DynamicPointer<Dto>(new PowerDto(0)); }, POWER_DTO,
         ZelServiceInterface::POWER},
        {"Loco", [&] { return vorn::DynamicPointer<Dto>(new LocoDto(1, loco)); }, LOCO_DTO,
         ZelServiceInterface::CONTROL},
        {"Decoder", [&] { return vorn::DynamicPointer<Dto>(new DecoderDto(1, decoder)); }, DECODER_DTO,
         ZelServiceInterface::SWITCH},
        {"Event", [] { return vorn::DynamicPointer<Dto>(new EventDto(0, vorn::Pointer<Dto>())); }, EVENT_DTO,
         ZelServiceInterface::NO_GROUP},
        {"ShortCircuit", [] { return vorn::DynamicPointer<Dto>(new ShortCircuitDto(0, false)); },
         SHORT_CIRCUIT_DTO, ZelServiceInterface::POWER},
        {"SystemError", [] { return vorn::DynamicPointer<Dto>(new SystemErrorDto("", 0)); }, SYSTEM_ERROR_DTO,
         ZelServiceInterface::NO_GROUP},
        {"FeedbackBus", [] { return vorn::DynamicPointer<Dto>(new FeedbackBusDto("left", 1, 0)); },
         FEEDBACK_BUS_DTO, ZelServiceInterface::FEEDBACK},
        {"Feedback", [] { return vorn::DynamicPointer<Dto>(new FeedbackDto(1)); }, FEEDBACK_DTO,
         ZelServiceInterface::FEEDBACK},
        {"Config", [] { return vorn::DynamicPointer<Dto>(new ConfigDto(parseLine("<Config/>"))); },
         CONFIG_DTO, ZelServiceInterface::SERVICE},
        {"Restart", [] { return vorn::DynamicPointer<Dto>(new RestartDto()); }, RESTART_DTO,
         ZelServiceInterface::SERVICE},
        {"ProgramMode", [] { return vorn::DynamicPointer<Dto>(new ProgramModeDto(1)); }, PROGRAM_MODE_DTO,
         ZelServiceInterface::PROGRAM},
        {"CvRegister", [] { return vorn::DynamicPointer<Dto>(new CvRegisterDto(1, 0)); }, CV_REGISTER_DTO,
         ZelServiceInterface::PROGRAM},
        {"QuenorFinder",
         [] {
             // Built by parsing, with both Id and Address present, since DtoParseTest shows that
             // either one missing is refused.
             return vorn::DynamicPointer<Dto>(
                 new QuenorFinderDto(parseLine("<QuenorFinder Id=\"1\" Address=\"1\"/>")));
         },
         QUENOR_FINDER_DTO, ZelServiceInterface::PROGRAM},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.element);
        vorn::Pointer<Dto> dto = c.make();
        EXPECT_EQ(c.type, dto->getDtoType());
        EXPECT_EQ(c.group, dto->getFunctionGroup());
        // Compares with the element name from toXml, so a class that writes the wrong element
        // fails even when its type and group are right.
        EXPECT_EQ(c.element, dto->toXml()->getName());
    }
}

TEST(LocoDtoTest, StateConstructorTakesTheProtocolsSpeedSteps) {
    // The state constructor takes the speed base from the protocol, 27 for M5. It leaves direction
    // NONE and speed step and functions unset, so only Address and Protocol are written.
    LocoDto state(3, vorn::DynamicPointer<LocoProtocol>(new LocoProtocol("M5")));
    EXPECT_EQ(27u, state.getSpeedBase());
    EXPECT_EQ(DIRECTION_NONE, state.getDirection());
    EXPECT_TRUE(state.getSpeedStep().isNull());
    EXPECT_TRUE(state.getFunction(0).isNull());
    EXPECT_EQ("<Loco Address=\"3\" Protocol=\"M5\"/>", write(state));

    // A null protocol is refused in the constructor. Parsing a Loco without Protocol fails only
    // when it is written (DtoParseTest).
    EXPECT_THROW(LocoDto(3, vorn::Pointer<LocoProtocol>()), vorn::NullPointerException);
}

TEST(LocoDtoTest, DirectionTextIsLowerCasedInPlace) {
    std::string text = "ReARwards";
    EXPECT_EQ(DIRECTION_REARWARDS, LocoDto::convertStringToDirection(text));
    EXPECT_EQ("rearwards", text);
    text = "FORWARDS";
    EXPECT_EQ(DIRECTION_FORWARDS, LocoDto::convertStringToDirection(text));
    text = "forwards ";
    EXPECT_EQ(DIRECTION_NONE, LocoDto::convertStringToDirection(text));
}

// The locomotive merge rescales a request's speed step through the getter and copies values between
// objects through the setters; functions must not leak that way.
TEST(DtoSharingTest, OptionalValuesAreSharedFunctionsAreCopied) {
    // getSpeedStep hands out the stored pointer: assigning 63 through it changes the DTO.
    // getFunction hands out a separate value: assigning 0 leaves the stored 1.
    vorn::Pointer<LocoDto> loco =
        parse<LocoDto>("<Loco Address=\"3\" Protocol=\"D2\"><Speed Base=\"14\">7</Speed><Function "
                       "Id=\"1\">1</Function></Loco>");
    *loco->getSpeedStep() = 63;
    EXPECT_EQ(63u, *loco->getSpeedStep());
    *loco->getFunction(1) = 0;
    EXPECT_EQ(1u, *loco->getFunction(1));

    LocoDto stored(3, loco->getProtocol());
    // setSpeedStep stores the same pointer, so the later 10 written through loco shows up in
    // stored as well.
    stored.setSpeedStep(loco->getSpeedStep());
    *loco->getSpeedStep() = 10;
    EXPECT_EQ(10u, *stored.getSpeedStep());
    stored.setToggleImpulse(value(true));
    *stored.getToggleImpulse() = false;
    EXPECT_FALSE(*stored.getToggleImpulse());
    // Setting one function id twice keeps the last value, 6, unlike parsing, where the first
    // Function of an id is kept.
    stored.setFunction(1, 5);
    stored.setFunction(1, 6);
    EXPECT_EQ(6u, *stored.getFunction(1));

    vorn::Pointer<DecoderDto> decoder =
        parse<DecoderDto>("<Decoder Address=\"1\" Protocol=\"D\" Port=\"0\">1</Decoder>");
    *decoder->getLevel() = 0;
    *decoder->getPort() = 1;
    EXPECT_EQ("<Decoder Address=\"1\" Protocol=\"D\" Port=\"1\">0</Decoder>", write(*decoder));

    vorn::Pointer<PowerDto> power = parse<PowerDto>("<Power>1</Power>");
    *power->getState() = false;
    EXPECT_EQ("<Power>0</Power>", write(*power));

    FeedbackDto contact(4);
    contact.setValue(value(0u));
    *contact.getValue() = 1;
    EXPECT_EQ("<Feedback Address=\"4\">1</Feedback>", write(contact));
}

// A parsed mode 0 keeps Address, Protocol and Track, and setMode(2) keeps them too. Only
// setMode(0) clears all three, so the element is then written with no attributes.
TEST(ProgramModeDtoTest, ModeZeroBySetterDropsTheAttributes) {
    const std::string line = "<ProgramMode Address=\"3\" Protocol=\"D\" Track=\"0\">0</ProgramMode>";
    vorn::Pointer<ProgramModeDto> mode = parse<ProgramModeDto>(line);
    EXPECT_EQ(0u, mode->getMode());
    EXPECT_EQ(line, write(*mode));

    mode->setMode(2);
    EXPECT_EQ("<ProgramMode Address=\"3\" Protocol=\"D\" Track=\"0\">2</ProgramMode>", write(*mode));
    mode->setMode(0);
    EXPECT_TRUE(mode->getAddress().isNull());
    EXPECT_TRUE(mode->getProtocol().isNull());
    EXPECT_TRUE(mode->getTrack().isNull());
    EXPECT_EQ("<ProgramMode>0</ProgramMode>", write(*mode));
}

TEST(FeedbackBusDtoTest, ContactsInTheOrderAdded) {
    // Contacts are written in the order added, 3 then 1 then 2, not sorted by address. The
    // MaxAddress set after adding them still appears, because the limits are read when toXml runs.
    FeedbackBusDto bus("middle", 1, 16);
    for (unsigned int address : {3u, 1u, 2u}) {
        vorn::Pointer<FeedbackDto> contact = vorn::DynamicPointer<FeedbackDto>(new FeedbackDto(address));
        contact->setValue(value(address == 1 ? 1u : 0u));
        bus.addFeedbackDto(contact);
    }
    bus.setMaxAddress(32);
    EXPECT_EQ(
        "<FeedbackBus Bus=\"middle\" MinAddress=\"1\" MaxAddress=\"32\"><Feedback Address=\"3\">0</Feedback>"
        "<Feedback Address=\"1\">1</Feedback><Feedback Address=\"2\">0</Feedback></FeedbackBus>",
        write(bus));
}

// make builds a DTO and parse reads one back from its written element. Equal written lines show
// that every value written was read back.
struct RoundTripCase {
    const char* label;
    std::function<vorn::Pointer<Dto>()> make;
    std::function<vorn::Pointer<Dto>(vorn::Pointer<vorn::XmlElement>)> parse;
};

template <class D> vorn::Pointer<Dto> parseAs(vorn::Pointer<vorn::XmlElement> element) {
    return vorn::DynamicPointer<Dto>(new D(element));
}

// Values set through the constructors and setters survive writing and reading back.
TEST(DtoRoundTripTest, WrittenThenParsedGivesTheSameValues) {
    // The cases use edge values: address 9999, speed step 126, functions 15 and 0, Timeout
    // 4294967295, port 255, level 0, CV 1024 with value 255, and finder Id hFFFFFFFF, which is
    // written in decimal.
    const RoundTripCase cases[] = {
        {"Loco",
         [] {
             auto loco = vorn::DynamicPointer<LocoDto>(new LocoDto(9999, value(LocoProtocol("X0"))));
             loco->setDirection(DIRECTION_REARWARDS);
             loco->setSpeedStep(value(126u));
             loco->setSpeedBase(126);
             loco->setToggleImpulse(value(false));
             loco->setEmergencyStop(value(true));
             loco->setMultiProtocol(value(false));
             loco->setFunction(15, 1);
             loco->setFunction(0, 0);
             return vorn::Pointer<Dto>(loco);
         },
         parseAs<LocoDto>},
        {"Decoder",
         [] {
             vorn::Pointer<DecoderDto> decoder =
                 parseAs<DecoderDto>(parseLine("<Decoder Address=\"2048\" Timeout=\"4294967295\"/>"));
             decoder->setProtocol(value(DecoderProtocol("D")));
             decoder->setPort(value<unsigned char>(255));
             decoder->setLevel(value(0u));
             return vorn::Pointer<Dto>(decoder);
         },
         parseAs<DecoderDto>},
        {"Power",
         [] {
             auto power = vorn::DynamicPointer<PowerDto>(new PowerDto(3));
             power->setState(value(false));
             return vorn::Pointer<Dto>(power);
         },
         parseAs<PowerDto>},
        {"ShortCircuit", [] { return vorn::DynamicPointer<Dto>(new ShortCircuitDto(2, true)); },
         parseAs<ShortCircuitDto>},
        {"Feedback",
         [] {
             auto contact = vorn::DynamicPointer<FeedbackDto>(new FeedbackDto("left", 128));
             contact->setValue(value(1u));
             return vorn::Pointer<Dto>(contact);
         },
         // The value is the system's answer, never read from a request.
         [](vorn::Pointer<vorn::XmlElement> element) {
             auto contact = vorn::DynamicPointer<FeedbackDto>(new FeedbackDto(element));
             EXPECT_TRUE(contact->getValue().isNull());
             contact->setValue(value(1u));
             return vorn::Pointer<Dto>(contact);
         }},
        {"ProgramMode",
         [] {
             auto mode = vorn::DynamicPointer<ProgramModeDto>(new ProgramModeDto(2));
             mode->setAddress(value(80u));
             mode->setProtocol(value(ProgramProtocol("M")));
             mode->setTrack(value(0u));
             return vorn::Pointer<Dto>(mode);
         },
         parseAs<ProgramModeDto>},
        {"CvRegister",
         [] {
             auto cv = vorn::DynamicPointer<CvRegisterDto>(new CvRegisterDto(1024, 0));
             cv->setValue(255);
             cv->setProgramAddress(value(3u));
             return vorn::Pointer<Dto>(cv);
         },
         parseAs<CvRegisterDto>},
        {"QuenorFinder",
         [] {
             return parseAs<QuenorFinderDto>(
                 parseLine("<QuenorFinder Id=\"hFFFFFFFF\" Address=\"16383\" Function=\"15\"/>"));
         },
         parseAs<QuenorFinderDto>},
    };
    for (const RoundTripCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::string first = writeLine(c.make()->toXml());
        // The first line is parsed and written again; both texts must match.
        EXPECT_EQ(first, writeLine(c.parse(parseLine(first))->toXml()));
    }
}

TEST(DtoRoundTripTest, ParsedValuesThroughTheGetters) {
    vorn::Pointer<LocoDto> loco =
        parse<LocoDto>("<Loco Address=\"9999\" Protocol=\"X0\" MultiProtocol=\"0\"><Speed "
                       "Direction=\"rearwards\" Base=\"126\">126"
                       "</Speed><ToggleImpulse>0</ToggleImpulse><EmergencyStop>1</EmergencyStop><Function "
                       "Id=\"15\">1</Function>"
                       "</Loco>");
    EXPECT_EQ(9999u, loco->getAddress());
    EXPECT_EQ("X0", loco->getProtocol()->getId());
    EXPECT_EQ(DIRECTION_REARWARDS, loco->getDirection());
    EXPECT_EQ(126u, *loco->getSpeedStep());
    EXPECT_EQ(126u, loco->getSpeedBase());
    EXPECT_FALSE(*loco->getToggleImpulse());
    EXPECT_TRUE(*loco->getEmergencyStop());
    EXPECT_FALSE(*loco->getMultiProtocol());
    EXPECT_EQ(1u, *loco->getFunction(15));

    vorn::Pointer<DecoderDto> decoder = parse<DecoderDto>(
        "<Decoder Address=\"2048\" Protocol=\"D\" Port=\"255\" Timeout=\"500\">0</Decoder>");
    EXPECT_EQ(2048u, decoder->getAddress());
    EXPECT_EQ("D", decoder->getProtocol()->getId());
    // The port is an unsigned char, so it is compared with the int 255.
    EXPECT_EQ(255, *decoder->getPort());
    EXPECT_EQ(500u, *decoder->getTimeOut());
    EXPECT_EQ(0u, *decoder->getLevel());

    vorn::Pointer<ShortCircuitDto> shortCircuit =
        parse<ShortCircuitDto>("<ShortCircuit Booster=\"2\">yes</ShortCircuit>");
    EXPECT_EQ(2u, shortCircuit->getBooster());
    EXPECT_TRUE(shortCircuit->getState());

    vorn::Pointer<FeedbackDto> contact = parse<FeedbackDto>("<Feedback Bus=\"left\" Address=\"128\"/>");
    EXPECT_EQ("left", contact->getBus());
    EXPECT_EQ(128u, contact->getAddress());

    vorn::Pointer<FeedbackBusDto> bus = parse<FeedbackBusDto>("<FeedbackBus Bus=\"right\"/>");
    EXPECT_EQ("right", bus->getId());
    // A FeedbackBus read from a request gets MinAddress 1 and MaxAddress 0 whatever it carried, as
    // the FeedbackBus parse cases show.
    EXPECT_EQ(1u, bus->getMinAddress());
    EXPECT_EQ(0u, bus->getMaxAddress());

    vorn::Pointer<ProgramModeDto> mode =
        parse<ProgramModeDto>("<ProgramMode Address=\"80\" Protocol=\"X\" Track=\"0\">2</ProgramMode>");
    EXPECT_EQ(80u, *mode->getAddress());
    EXPECT_EQ("X", mode->getProtocol()->getId());
    EXPECT_EQ(0u, *mode->getTrack());
    EXPECT_EQ(2u, mode->getMode());

    vorn::Pointer<CvRegisterDto> cv =
        parse<CvRegisterDto>("<CvRegister RegisterAddress=\"29\" ProgramAddress=\"3\">6</CvRegister>");
    EXPECT_EQ(29u, cv->getRegisterAddress());
    EXPECT_EQ(3u, *cv->getProgramAddress());
    EXPECT_EQ(6u, cv->getValue());

    vorn::Pointer<QuenorFinderDto> finder =
        parse<QuenorFinderDto>("<QuenorFinder Id=\"h10\" Address=\"5\"/>");
    EXPECT_EQ(16u, finder->getId());
    EXPECT_EQ(5u, finder->getAddress());
    // An absent Function reads as null, while Function="0" is kept and written (DtoParseTest).
    EXPECT_TRUE(finder->getFunction().isNull());
}

} // namespace
