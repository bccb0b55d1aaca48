/*
 * Table-driven tests: each case parses one XML line into the DTO chosen by its element name,
 * writes it back, and compares the result with an expected line or a short error label. One suite
 * per element kind fixes how input is normalised: attributes come out in a fixed order, hex "h"
 * numbers become decimal, boolean words become 1 or 0, and direction words are lower-cased. The
 * suites also fix which attributes and children are dropped and which error wins when several
 * apply. Some errors appear only when writing: a Loco or Decoder parsed without Protocol fails in
 * toXml, not in the constructor.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/support/DtoTestSupport.h"
#include "vorn/core/Exception.h"
#include "vorn/text/DataConverterException.h"
#include "vorn/xml/XmlException.h"
#include "zelservice/catalogues/ZelException.h"
#include "zelservice/vocabulary/CvRegisterDto.h"
#include "zelservice/vocabulary/DecoderDto.h"
#include "zelservice/vocabulary/FeedbackBusDto.h"
#include "zelservice/vocabulary/FeedbackDto.h"
#include "zelservice/vocabulary/LocoDto.h"
#include "zelservice/vocabulary/PowerDto.h"
#include "zelservice/vocabulary/ProgramModeDto.h"
#include "zelservice/vocabulary/QuenorFinderDto.h"
#include "zelservice/vocabulary/ShortCircuitDto.h"

namespace {

// Chooses the DTO class from the element name, so each input line picks its own parser. An unknown
// name records a non-fatal failure and returns an empty pointer.
vorn::Pointer<Dto> makeDto(vorn::Pointer<vorn::XmlElement> element) {
    const std::string name = element->getName();
    if (name == "Loco") return vorn::DynamicPointer<Dto>(new LocoDto(element));
    if (name == "Decoder") return vorn::DynamicPointer<Dto>(new DecoderDto(element));
    if (name == "Power") return vorn::DynamicPointer<Dto>(new PowerDto(element));
    if (name == "ShortCircuit") return vorn::DynamicPointer<Dto>(new ShortCircuitDto(element));
    if (name == "Feedback") return vorn::DynamicPointer<Dto>(new FeedbackDto(element));
    if (name == "FeedbackBus") return vorn::DynamicPointer<Dto>(new FeedbackBusDto(element));
    if (name == "ProgramMode") return vorn::DynamicPointer<Dto>(new ProgramModeDto(element));
    if (name == "CvRegister") return vorn::DynamicPointer<Dto>(new CvRegisterDto(element));
    if (name == "QuenorFinder") return vorn::DynamicPointer<Dto>(new QuenorFinderDto(element));
    ADD_FAILURE() << "no data object for " << name;
    return vorn::Pointer<Dto>();
}

// The line written back, or what went wrong on the way.
std::string parseAndWrite(const std::string& line) {
    // Parsing, constructing and toXml all run inside the try, so an exception from any stage
    // becomes a label. Exception types not listed propagate and fail the case.
    try {
        return writeLine(makeDto(parseLine(line))->toXml());
    } catch (const ZelException& e) {
        // The id is written in decimal without padding, for example "error 25".
        return "error " + std::to_string(e.getMessageId());
    } catch (const vorn::DataConverterException&) {
        return "conversion error";
    } catch (const vorn::XmlNameNotUniqueException&) {
        return "name not unique";
    } catch (const vorn::NullPointerException&) {
        return "null pointer";
    }
}

// The label also names the generated test through caseName, so it must be unique within a suite
// and be a valid test name, with no blanks.
struct ParseCase {
    const char* label;
    const char* input;
    const char* expected;
};

// Lets gtest print the label of a failing parameter instead of the struct's bytes.
std::ostream& operator<<(std::ostream& out, const ParseCase& c) {
    return out << c.label;
}

std::string caseName(const ::testing::TestParamInfo<ParseCase>& info) {
    return info.param.label;
}

class DtoParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(DtoParseTest, ParsesAndWritesBack) {
    EXPECT_EQ(GetParam().expected, parseAndWrite(GetParam().input));
}

// Functions come out sorted by Id after Speed and ToggleImpulse. "yes" and "TRUE" become 1, "h10"
// becomes 16, and a Speed without Base gets Base="0". A Direction with a leading blank, or one
// given on Loco or as a child, is dropped. A Function without Id is dropped, and the first
// Function of a repeated Id is kept. A missing Address gives 25 even though the protocol is also
// unknown. 4294967296 does not fit in 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Loco, DtoParseTest,
    ::testing::Values(
        ParseCase{
            "OrderedAndNormalised",
            "<Loco Address=\"3\" Protocol=\"D2\"><Function Id=\"5\">1</Function><Function "
            "Id=\"2\">0</Function>"
            "<Speed Direction=\"REARWARDS\" Base=\"28\">14</Speed><ToggleImpulse>yes</ToggleImpulse></Loco>",
            "<Loco Address=\"3\" Protocol=\"D2\"><Speed Direction=\"rearwards\" Base=\"28\">14</Speed>"
            "<ToggleImpulse>1</ToggleImpulse><Function Id=\"2\">0</Function><Function "
            "Id=\"5\">1</Function></Loco>"},
        ParseCase{
            "AllFlags",
            "<Loco Protocol=\"M2\" Address=\"h10\" MultiProtocol=\"TRUE\"><EmergencyStop>No</EmergencyStop>"
            "<ToggleImpulse>false</ToggleImpulse><Speed Direction=\"Forwards\">0</Speed></Loco>",
            "<Loco Address=\"16\" Protocol=\"M2\" MultiProtocol=\"1\"><Speed Direction=\"forwards\" "
            "Base=\"0\">0"
            "</Speed><ToggleImpulse>0</ToggleImpulse><EmergencyStop>0</EmergencyStop></Loco>"},
        ParseCase{"AddressBeforeProtocol", "<Loco Protocol=\"M9\"><Speed>1</Speed></Loco>", "error 25"},
        ParseCase{"LowerCaseProtocol", "<Loco Address=\"3\" Protocol=\"m2\"/>", "error 27"},
        ParseCase{
            "DirectionWithBlankIsNone",
            "<Loco Address=\"3\" Protocol=\"D2\"><Speed Direction=\" forwards\" Base=\"14\">5</Speed></Loco>",
            "<Loco Address=\"3\" Protocol=\"D2\"><Speed Base=\"14\">5</Speed></Loco>"},
        ParseCase{"SpeedWithoutBase", "<Loco Address=\"3\" Protocol=\"D2\"><Speed>5</Speed></Loco>",
                  "<Loco Address=\"3\" Protocol=\"D2\"><Speed Base=\"0\">5</Speed></Loco>"},
        ParseCase{
            "DirectionOnLocoIgnored",
            "<Loco Address=\"3\" Protocol=\"D2\" Direction=\"forwards\" Base=\"28\"><Speed>5</Speed></Loco>",
            "<Loco Address=\"3\" Protocol=\"D2\"><Speed Base=\"0\">5</Speed></Loco>"},
        ParseCase{"NoSpeedNoDirection",
                  "<Loco Address=\"3\" Protocol=\"D2\"><Direction>forwards</Direction></Loco>",
                  "<Loco Address=\"3\" Protocol=\"D2\"/>"},
        ParseCase{"FirstFunctionOfAnIdCounts",
                  "<Loco Address=\"3\" Protocol=\"D2\"><Function>1</Function><Function Id=\"3\">7</Function>"
                  "<Function Id=\"3\">0</Function></Loco>",
                  "<Loco Address=\"3\" Protocol=\"D2\"><Function Id=\"3\">7</Function></Loco>"},
        ParseCase{"TwoSpeeds", "<Loco Address=\"3\" Protocol=\"D2\"><Speed>1</Speed><Speed>2</Speed></Loco>",
                  "name not unique"},
        ParseCase{
            "TwoToggleImpulses",
            "<Loco Address=\"3\"><ToggleImpulse>1</ToggleImpulse><ToggleImpulse>1</ToggleImpulse></Loco>",
            "name not unique"},
        ParseCase{"EmptyFlag", "<Loco Address=\"3\" Protocol=\"D2\"><EmergencyStop/></Loco>",
                  "conversion error"},
        ParseCase{"BadFunctionValue", "<Loco Address=\"3\"><Function Id=\"1\">on</Function></Loco>",
                  "conversion error"},
        ParseCase{"AddressBeyond32Bits", "<Loco Address=\"4294967296\" Protocol=\"D2\"/>",
                  "conversion error"},
        ParseCase{"WrittenWithoutProtocol", "<Loco Address=\"3\"/>", "null pointer"}),
    caseName);

// Attributes are rewritten in the order Address, Protocol, Port, Timeout. Port must fit in 8 bits:
// 255 is accepted, while 256 and 257 give 42 after they convert. Empty text leaves the level
// unset, but "0" is kept. "X" is refused as a decoder protocol.
INSTANTIATE_TEST_SUITE_P(
    Decoder, DtoParseTest,
    ::testing::Values(
        ParseCase{"Full", "<Decoder Timeout=\"200\" Port=\"1\" Protocol=\"M\" Address=\"5\">1</Decoder>",
                  "<Decoder Address=\"5\" Protocol=\"M\" Port=\"1\" Timeout=\"200\">1</Decoder>"},
        ParseCase{"HighestPort", "<Decoder Address=\"5\" Protocol=\"D\" Port=\"255\"/>",
                  "<Decoder Address=\"5\" Protocol=\"D\" Port=\"255\"/>"},
        ParseCase{"PortAbove8Bits", "<Decoder Address=\"5\" Protocol=\"D\" Port=\"257\">1</Decoder>",
                  "error 42"},
        ParseCase{"Port256", "<Decoder Address=\"5\" Protocol=\"D\" Port=\"256\"/>", "error 42"},
        ParseCase{"PortNotANumber", "<Decoder Address=\"5\" Protocol=\"D\" Port=\"one\"/>",
                  "conversion error"},
        ParseCase{"EmptyTextNoLevel", "<Decoder Address=\"5\" Protocol=\"D\"></Decoder>",
                  "<Decoder Address=\"5\" Protocol=\"D\"/>"},
        ParseCase{"LevelZeroIsGiven", "<Decoder Address=\"5\" Protocol=\"D\">0</Decoder>",
                  "<Decoder Address=\"5\" Protocol=\"D\">0</Decoder>"},
        ParseCase{"NoAddress", "<Decoder Protocol=\"D\" Port=\"1\">1</Decoder>", "error 25"},
        ParseCase{"MfxIsNoAccessoryProtocol", "<Decoder Address=\"5\" Protocol=\"X\"/>", "error 27"},
        ParseCase{"WrittenWithoutProtocol", "<Decoder Address=\"5\" Port=\"0\">1</Decoder>", "null pointer"}),
    caseName);

// Booster 0 is not written, so 0 and an absent Booster read back the same. The state word "true"
// is written as 1.
INSTANTIATE_TEST_SUITE_P(Power, DtoParseTest,
                         ::testing::Values(ParseCase{"Empty", "<Power/>", "<Power/>"},
                                           ParseCase{"BoosterZeroNotWritten",
                                                     "<Power Booster=\"0\">true</Power>", "<Power>1</Power>"},
                                           ParseCase{"Booster", "<Power Booster=\"2\">0</Power>",
                                                     "<Power Booster=\"2\">0</Power>"},
                                           ParseCase{"BadState", "<Power>on</Power>", "conversion error"},
                                           ParseCase{"BadBooster", "<Power Booster=\"b\">1</Power>",
                                                     "conversion error"}),
                         caseName);

// Unlike Power, ShortCircuit needs its text: with none, the conversion fails. A missing Booster is
// not written back.
INSTANTIATE_TEST_SUITE_P(
    ShortCircuit, DtoParseTest,
    ::testing::Values(ParseCase{"NoText", "<ShortCircuit Booster=\"1\"/>", "conversion error"},
                      ParseCase{"Present", "<ShortCircuit>1</ShortCircuit>",
                                "<ShortCircuit>1</ShortCircuit>"},
                      ParseCase{"Over", "<ShortCircuit Booster=\"3\">false</ShortCircuit>",
                                "<ShortCircuit Booster=\"3\">0</ShortCircuit>"}),
    caseName);

// Element text is ignored and an empty Bus is not written; Bus comes before Address. The address
// is trimmed of blanks and tabs before conversion, while Bus keeps its leading blank exactly as
// given.
INSTANTIATE_TEST_SUITE_P(
    Feedback, DtoParseTest,
    ::testing::Values(ParseCase{"AddressOnly", "<Feedback Address=\"7\"/>", "<Feedback Address=\"7\"/>"},
                      ParseCase{"TextIgnoredEmptyBusNotWritten",
                                "<Feedback Bus=\"\" Address=\"7\">1</Feedback>", "<Feedback Address=\"7\"/>"},
                      ParseCase{"HexAddress", "<Feedback Address=\"h10\" Bus=\"left\"/>",
                                "<Feedback Bus=\"left\" Address=\"16\"/>"},
                      ParseCase{"BlanksAroundAddressBusAsGiven",
                                "<Feedback Bus=\" Left\" Address=\" 12\t\"/>",
                                "<Feedback Bus=\" Left\" Address=\"12\"/>"},
                      ParseCase{"NoAddress", "<Feedback Bus=\"left\"/>", "error 25"}),
    caseName);

// Only Bus is read: MinAddress and MaxAddress fall back to 1 and 0, and child Feedback elements
// are dropped. An empty Bus is accepted, but a missing one gives 53.
INSTANTIATE_TEST_SUITE_P(
    FeedbackBus, DtoParseTest,
    ::testing::Values(
        ParseCase{"OnlyBusIsRead",
                  "<FeedbackBus Bus=\"left\" MinAddress=\"5\" MaxAddress=\"9\"><Feedback Address=\"1\"/>"
                  "</FeedbackBus>",
                  "<FeedbackBus Bus=\"left\" MinAddress=\"1\" MaxAddress=\"0\"/>"},
        ParseCase{"EmptyBus", "<FeedbackBus Bus=\"\"/>",
                  "<FeedbackBus Bus=\"\" MinAddress=\"1\" MaxAddress=\"0\"/>"},
        ParseCase{"NoBus", "<FeedbackBus MinAddress=\"1\"/>", "error 53"}),
    caseName);

// An empty element writes mode 0. A parsed mode 0 still keeps its attributes, rewritten as
// Address, Protocol, Track, unlike setMode(0) in DtoTest, which clears them. The protocol is still
// checked at mode 0. An unconvertible Address is reported as a conversion error.
INSTANTIATE_TEST_SUITE_P(
    ProgramMode, DtoParseTest,
    ::testing::Values(ParseCase{"Empty", "<ProgramMode/>", "<ProgramMode>0</ProgramMode>"},
                      ParseCase{"ModeZeroKeepsAttributesInFixedOrder",
                                "<ProgramMode Track=\"0\" Protocol=\"M\" Address=\"3\">0</ProgramMode>",
                                "<ProgramMode Address=\"3\" Protocol=\"M\" Track=\"0\">0</ProgramMode>"},
                      ParseCase{"UnknownProtocolAlsoWithModeZero",
                                "<ProgramMode Protocol=\"DCC\">0</ProgramMode>", "error 27"},
                      ParseCase{"AddressReadBeforeProtocol",
                                "<ProgramMode Protocol=\"Q\" Address=\"x\">1</ProgramMode>",
                                "conversion error"},
                      ParseCase{"BadMode", "<ProgramMode>on</ProgramMode>", "conversion error"}),
    caseName);

// RegisterAddress is required (25), missing text gives value 0, which is written, and
// ProgramAddress is written after RegisterAddress.
INSTANTIATE_TEST_SUITE_P(
    CvRegister, DtoParseTest,
    ::testing::Values(ParseCase{"NoRegisterAddress", "<CvRegister ProgramAddress=\"3\">5</CvRegister>",
                                "error 25"},
                      ParseCase{"NoTextIsValueZero", "<CvRegister RegisterAddress=\"1\"/>",
                                "<CvRegister RegisterAddress=\"1\">0</CvRegister>"},
                      ParseCase{"ProgramAddressAfterRegisterAddress",
                                "<CvRegister ProgramAddress=\"3\" RegisterAddress=\"29\">6</CvRegister>",
                                "<CvRegister RegisterAddress=\"29\" ProgramAddress=\"3\">6</CvRegister>"}),
    caseName);

// With neither Id nor Address the result is 61, so Id is checked before Address. Id alone gives
// 25. Ids are unsigned 32-bit: 4294967295 passes and 4294967296 fails. Function="0" is still
// written, so presence rather than value decides.
INSTANTIATE_TEST_SUITE_P(
    QuenorFinder, DtoParseTest,
    ::testing::Values(
        ParseCase{"NoIdNoAddress", "<QuenorFinder/>", "error 61"},
        ParseCase{"NoAddress", "<QuenorFinder Id=\"1\"/>", "error 25"},
        ParseCase{"HexIdWrittenDecimal", "<QuenorFinder Address=\"5\" Id=\"h10\"/>",
                  "<QuenorFinder Id=\"16\" Address=\"5\"/>"},
        ParseCase{"HighestId", "<QuenorFinder Id=\"4294967295\" Address=\"5\"/>",
                  "<QuenorFinder Id=\"4294967295\" Address=\"5\"/>"},
        ParseCase{"IdBeyond32Bits", "<QuenorFinder Id=\"4294967296\" Address=\"5\"/>", "conversion error"},
        ParseCase{"FunctionZeroIsGiven", "<QuenorFinder Function=\"0\" Id=\"1\" Address=\"5\"/>",
                  "<QuenorFinder Id=\"1\" Address=\"5\" Function=\"0\"/>"}),
    caseName);

} // namespace
