/*
 * Carries one programming-mode CV write between the CvRegister element and the command station.
 * RegisterAddress and an optional ProgramAddress travel as attributes, and the value as the
 * element's text.
 */
#include "zelservice/vocabulary/CvRegisterDto.h"

#include "vorn/text/DataConverter.h"
#include "zelservice/catalogues/ZelNls.h"

CvRegisterDto::CvRegisterDto(vorn::Pointer<vorn::XmlElement> element)
    : registerAddress(readRequiredNumber(element, "RegisterAddress", ZelNls::ADDRESS_INVALID)), value(0) {
    programAddress = readOptionalNumber(element, "ProgramAddress");
    value = vorn::DataConverter::toUnsignedInt(element->getFirstValue());
}

CvRegisterDto::CvRegisterDto(unsigned int registerNumber, unsigned int registerValue)
    : registerAddress(registerNumber), value(registerValue) {}

CvRegisterDto::~CvRegisterDto() = default;

vorn::Pointer<vorn::XmlElement> CvRegisterDto::toXml() const {
    vorn::Pointer<vorn::XmlElement> element =
        vorn::DynamicPointer<vorn::XmlElement>(new vorn::XmlElement("CvRegister"));
    addNumberAttribute(element, "RegisterAddress", registerAddress);
    // ProgramAddress is written only when it is set, so a request's answer can carry it or not.
    addOptionalNumberAttribute(element, "ProgramAddress", programAddress);
    element->addValue(vorn::DataConverter::toStr(value));
    return element;
}
