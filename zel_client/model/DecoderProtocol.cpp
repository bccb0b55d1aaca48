/*
 * Reads an accessory decoder protocol from its element and answers the DigitalProtocol queries
 * from the stored id, address limit and default flag.
 */
#include "zel_client/model/DecoderProtocol.h"

#include "vorn/text/DataConverter.h"
#include "zel_client/model/ZelXmlReader.h"

namespace zel_client {

DecoderProtocol::DecoderProtocol(vorn::Pointer<vorn::XmlElement> element)
    : maxAddress(0), defaultFlag(false) {
    id = element->getFirstValue();
    // The id is read before MaxAddress, but a missing or non-numeric MaxAddress still discards the
    // whole object.
    maxAddress = vorn::DataConverter::toUnsignedInt(ZelXmlReader::requireAttribute(element, "MaxAddress"));
}

DecoderProtocol::~DecoderProtocol() = default;

std::string DecoderProtocol::getId() {
    return id;
}

uint32_t DecoderProtocol::getMaxAddress() {
    return maxAddress;
}

std::string DecoderProtocol::getDescription() {
    if (id.empty()) {
        return id;
    }
    // Only the first character counts: "D3" gives "DCC", "M2" gives "MM" and "X0" comes back as
    // "X0"; none of these texts come from the catalogue.
    switch (id[0]) {
    case 'D':
        return "DCC";
    case 'M':
        return "MM";
    default:
        return id;
    }
}

bool DecoderProtocol::isDefault() {
    return defaultFlag;
}

// The flag is stored atomically, so an isDefault call on another thread sees either the old value
// or the new one.
void DecoderProtocol::setDefault(bool isDefault) {
    defaultFlag = isDefault;
}

} // namespace zel_client
