/*
 * Reads and writes the Dcc element with its single ReverseSwitch flag, which parseXml clears
 * before reading, also when the element is null.
 */
#include "zel_client/config/CfgVelmoraProtocolsDcc.h"

namespace zel_client {

CfgVelmoraProtocolsDcc::CfgVelmoraProtocolsDcc() : reverseSwitch(false) {}

CfgVelmoraProtocolsDcc::~CfgVelmoraProtocolsDcc() = default;

void CfgVelmoraProtocolsDcc::parseXml(vorn::Pointer<vorn::XmlElement> element) {
    reverseSwitch = false;
    if (element.isNull()) {
        return;
    }
    // An absent ReverseSwitch child keeps the cleared default.
    readBool(element, "ReverseSwitch", reverseSwitch);
}

vorn::Pointer<vorn::XmlElement> CfgVelmoraProtocolsDcc::toXml() {
    vorn::Pointer<vorn::XmlElement> element = newElement("Dcc");
    writeBool(element, "ReverseSwitch", reverseSwitch);
    return element;
}

} // namespace zel_client
