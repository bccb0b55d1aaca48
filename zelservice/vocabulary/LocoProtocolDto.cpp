/*
 * Describes one locomotive protocol with a system's limits. It is built from a protocol for an
 * answer, or from a request element that only names it, and is written as a LocoProtocol element
 * with the limits as attributes and the protocol id as text.
 */
#include "zelservice/vocabulary/LocoProtocolDto.h"

LocoProtocolDto::LocoProtocolDto(vorn::Pointer<LocoProtocol> locoProtocol)
    : protocol(locoProtocol), maxAddress(0), maxSpeedStep(0), maxFunctions(0), absoluteDirection(false) {}

LocoProtocolDto::LocoProtocolDto(vorn::Pointer<vorn::XmlElement> element)
    : maxAddress(0), maxSpeedStep(0), maxFunctions(0), absoluteDirection(false) {
    // The request names the protocol; the system answers with its own limits, so attributes are not read.
    protocol = vorn::DynamicPointer<LocoProtocol>(new LocoProtocol(element->getFirstValue()));
}

LocoProtocolDto::~LocoProtocolDto() = default;

vorn::Pointer<vorn::XmlElement> LocoProtocolDto::toXml() const {
    vorn::Pointer<vorn::XmlElement> element =
        vorn::DynamicPointer<vorn::XmlElement>(new vorn::XmlElement("LocoProtocol"));
    // All four attributes are always written, including any that are 0 or false.
    addNumberAttribute(element, "MaxAddress", maxAddress);
    addNumberAttribute(element, "MaxSpeedStep", maxSpeedStep);
    addNumberAttribute(element, "Functions", maxFunctions);
    element->addAttribute("AbsoluteDirection", flagText(absoluteDirection));
    element->addValue(protocol->getId());
    return element;
}
