/*
 * Builds a programming mode from explicit values or from a ProgramMode element, and writes it back
 * as such an element. The mode number travels as the element's text. Track, protocol and address
 * are attributes that an element may omit, leaving their defaults of 0 and empty, and toXml writes
 * them only for a real mode. The address is the one field a caller may change later, through
 * setAddress.
 */
#include "zel_client/model/ProgramMode.h"

#include <utility>

#include "vorn/text/DataConverter.h"
#include "vorn/xml/XmlAttribute.h"

namespace zel_client {

ProgramMode::ProgramMode(ProgramModeEnum programMode) : mode(programMode) {}

ProgramMode::ProgramMode(unsigned int trackId, std::string protocol, unsigned int decoderAddress,
                         ProgramModeEnum programMode)
    : track(trackId), protocolId(std::move(protocol)), address(decoderAddress), mode(programMode) {}

// The attributes are read one by one through the same handle, and each absent one keeps the
// member's in-class default. For example, an element with only Address 3 and the text 1 gives
// track 0, no protocol, address 3 and mode 1.
ProgramMode::ProgramMode(vorn::Pointer<vorn::XmlElement> element) {
    vorn::Pointer<vorn::XmlAttribute> attribute = element->getAttribute("Track");
    if (!attribute.isNull()) {
        track = vorn::DataConverter::toUnsignedInt(attribute->getValue());
    }
    attribute = element->getAttribute("Protocol");
    if (!attribute.isNull()) {
        protocolId = attribute->getValue();
    }
    attribute = element->getAttribute("Address");
    if (!attribute.isNull()) {
        address = vorn::DataConverter::toUnsignedInt(attribute->getValue());
    }
    mode = static_cast<ProgramModeEnum>(vorn::DataConverter::toUnsignedInt(element->getFirstValue()));
}

ProgramMode::~ProgramMode() = default;

vorn::Pointer<vorn::XmlElement> ProgramMode::toXml() {
    vorn::Pointer<vorn::XmlElement> element =
        vorn::DynamicPointer<vorn::XmlElement>(new vorn::XmlElement("ProgramMode"));
    // For NO_PROGRAM_MODE only the number goes out, so a request that ends programming carries no
    // track, protocol or address.
    if (mode != NO_PROGRAM_MODE) {
        element->addAttribute("Track", vorn::DataConverter::toStr(track));
        element->addAttribute("Protocol", protocolId);
        // Reads the atomic address, so a value set on another thread meanwhile is the one written.
        element->addAttribute("Address", vorn::DataConverter::toStr(getAddress()));
    }
    element->addValue(vorn::DataConverter::toStr(static_cast<uint32_t>(mode)));
    return element;
}

unsigned int ProgramMode::getTrackId() {
    return track;
}

std::string ProgramMode::getProtocolId() {
    return protocolId;
}

unsigned int ProgramMode::getAddress() {
    return address;
}

ProgramMode::ProgramModeEnum ProgramMode::getMode() {
    return mode;
}

void ProgramMode::setAddress(unsigned int value) {
    address = value;
}

} // namespace zel_client
