/*
 * Carries the programming mode with an optional address, protocol and track. It is read from a
 * request element or built from a mode, changed through setters, and written as a ProgramMode
 * element with the mode as text and only those optional attributes that are set.
 */
#include "zelservice/vocabulary/ProgramModeDto.h"

#include "vorn/text/DataConverter.h"
#include "vorn/xml/XmlAttribute.h"

ProgramModeDto::ProgramModeDto(vorn::Pointer<vorn::XmlElement> element) : mode(0) {
    address = readOptionalNumber(element, "Address");
    vorn::Pointer<vorn::XmlAttribute> attribute = element->getAttribute("Protocol");
    if (!attribute.isNull()) {
        protocol = vorn::DynamicPointer<ProgramProtocol>(new ProgramProtocol(attribute->getValue()));
    }
    // Address and Track stay null when absent, so an attribute missing from a request stays
    // missing when the object is written.
    track = readOptionalNumber(element, "Track");
    mode = vorn::DataConverter::toUnsignedInt(element->getFirstValue());
}

ProgramModeDto::ProgramModeDto(unsigned int programMode) : mode(programMode) {}

ProgramModeDto::~ProgramModeDto() = default;

void ProgramModeDto::setMode(unsigned int value) {
    mode = value;
    // Only mode 0 clears them; going from one non-zero mode to another keeps all three.
    if (mode == 0) {
        address.setNull();
        protocol.setNull();
        track.setNull();
    }
}

vorn::Pointer<vorn::XmlElement> ProgramModeDto::toXml() const {
    vorn::Pointer<vorn::XmlElement> element =
        vorn::DynamicPointer<vorn::XmlElement>(new vorn::XmlElement("ProgramMode"));
    addOptionalNumberAttribute(element, "Address", address);
    if (!protocol.isNull()) {
        element->addAttribute("Protocol", protocol->getId());
    }
    addOptionalNumberAttribute(element, "Track", track);
    // The mode is always written, 0 included.
    element->addValue(vorn::DataConverter::toStr(mode));
    return element;
}
