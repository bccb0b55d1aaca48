/*
 * Names one accessory protocol together with its highest address. It is built either from a
 * catalogue protocol or from an element's text, and written back as a DecoderProtocol element with
 * MaxAddress.
 */
#include "zelservice/vocabulary/DecoderProtocolDto.h"

DecoderProtocolDto::DecoderProtocolDto(vorn::Pointer<DecoderProtocol> decoderProtocol)
    : protocol(decoderProtocol), maxAddress(0) {}

// The element's attributes are not read, so maxAddress stays 0.
DecoderProtocolDto::DecoderProtocolDto(vorn::Pointer<vorn::XmlElement> element) : maxAddress(0) {
    protocol = vorn::DynamicPointer<DecoderProtocol>(new DecoderProtocol(element->getFirstValue()));
}

DecoderProtocolDto::~DecoderProtocolDto() = default;

vorn::Pointer<vorn::XmlElement> DecoderProtocolDto::toXml() const {
    vorn::Pointer<vorn::XmlElement> element =
        vorn::DynamicPointer<vorn::XmlElement>(new vorn::XmlElement("DecoderProtocol"));
    // MaxAddress is always written, as 0 when it was never set.
    addNumberAttribute(element, "MaxAddress", maxAddress);
    element->addValue(protocol->getId());
    return element;
}
