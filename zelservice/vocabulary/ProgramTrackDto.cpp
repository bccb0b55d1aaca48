/*
 * Writes one programming track as a ProgramTrack element with its number, an optional QuenorFinder
 * flag, and one child per protocol in the vector's order.
 */
#include "zelservice/vocabulary/ProgramTrackDto.h"

ProgramTrackDto::ProgramTrackDto(unsigned int number,
                                 const std::vector<vorn::Pointer<ProgramProtocolDto>>& trackProtocols)
    : trackNumber(number), protocols(trackProtocols) {}

ProgramTrackDto::~ProgramTrackDto() = default;

void ProgramTrackDto::setQuenorFinder(bool value) {
    // Once set, the flag cannot go back to absent; it can only change value.
    quenorFinder = newFlag(value);
}

vorn::Pointer<vorn::XmlElement> ProgramTrackDto::toXml() const {
    vorn::Pointer<vorn::XmlElement> element =
        vorn::DynamicPointer<vorn::XmlElement>(new vorn::XmlElement("ProgramTrack"));
    addNumberAttribute(element, "Id", trackNumber);
    if (!quenorFinder.isNull()) {
        element->addAttribute("QuenorFinder", flagText(*quenorFinder));
    }
    for (const vorn::Pointer<ProgramProtocolDto>& protocol : protocols) {
        element->addElement(protocol->toXml());
    }
    return element;
}
