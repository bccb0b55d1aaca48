#include "zelservice/vocabulary/DecoderDto.h"

#include <utility>

#include "vorn/text/DataConverter.h"
#include "vorn/xml/XmlAttribute.h"
#include "zelservice/catalogues/ZelException.h"
#include "zelservice/catalogues/ZelNls.h"

DecoderDto::DecoderDto(vorn::Pointer<vorn::XmlElement> element)
    : address(readRequiredNumber(element, "Address", ZelNls::ADDRESS_INVALID)) {
    vorn::Pointer<vorn::XmlAttribute> attribute = element->getAttribute("Protocol");
    if (!attribute.isNull()) {
        protocol = vorn::DynamicPointer<DecoderProtocol>(new DecoderProtocol(attribute->getValue()));
    }
    vorn::Pointer<unsigned int> portNumber = readOptionalNumber(element, "Port");
    if (!portNumber.isNull()) {
        // The port is kept in 8 bits; cutting a larger number would switch some other, real output.
        if (*portNumber > 255) {
            throw ZelException(ZelNls::PORT_INVALID);
        }
        port =
            vorn::DynamicPointer<unsigned char>(new unsigned char(static_cast<unsigned char>(*portNumber)));
    }
    timeout = readOptionalNumber(element, "Timeout");
    // An element without text has no level; "0" is a given level.
    std::string text = element->getFirstValue();
    if (!text.empty()) {
        level = newNumber(vorn::DataConverter::toUnsignedInt(text));
    }
}

DecoderDto::DecoderDto(unsigned int decoderAddress, vorn::Pointer<DecoderProtocol> decoderProtocol)
    : address(decoderAddress), protocol(std::move(decoderProtocol)) {}

DecoderDto::~DecoderDto() = default;

vorn::Pointer<vorn::XmlElement> DecoderDto::toXml() const {
    vorn::Pointer<vorn::XmlElement> element =
        vorn::DynamicPointer<vorn::XmlElement>(new vorn::XmlElement("Decoder"));
    addNumberAttribute(element, "Address", address);
    element->addAttribute("Protocol", protocol->getId());
    if (!port.isNull()) {
        // As a number: streamed as it is, an unsigned char would be written as a character.
        addNumberAttribute(element, "Port", *port);
    }
    addOptionalNumberAttribute(element, "Timeout", timeout);
    if (!level.isNull()) {
        element->addValue(vorn::DataConverter::toStr(*level));
    }
    return element;
}
