/*
 * Writes one programming protocol of a track as a ProgramProtocol element. The protocol id is the
 * text; the read support and three limits are attributes holding what the setters left, false and
 * 0 by default.
 */
#include "zelservice/vocabulary/ProgramProtocolDto.h"

ProgramProtocolDto::ProgramProtocolDto(vorn::Pointer<ProgramProtocol> programProtocol)
    : protocol(programProtocol), readSupported(false), maxAddress(0), maxCvRegister(0), maxCvValue(0) {}

ProgramProtocolDto::~ProgramProtocolDto() = default;

// Each call builds a new element; a ProgramTrackDto calls this once for each of its protocols.
vorn::Pointer<vorn::XmlElement> ProgramProtocolDto::toXml() const {
    vorn::Pointer<vorn::XmlElement> element =
        vorn::DynamicPointer<vorn::XmlElement>(new vorn::XmlElement("ProgramProtocol"));
    element->addValue(protocol->getId());
    element->addAttribute("ReadSupported", flagText(readSupported));
    addNumberAttribute(element, "MaxAddress", maxAddress);
    addNumberAttribute(element, "MaxCvRegister", maxCvRegister);
    addNumberAttribute(element, "MaxCvValue", maxCvValue);
    return element;
}
