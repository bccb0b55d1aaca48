/*
 * Reads and writes the Quenor element. The enabled flag is reset on every parse. The central id
 * keeps its previous value when the element or its CentralId child is absent.
 */
#include "zel_client/config/CfgVelmoraProtocolsQuenor.h"

namespace zel_client {

CfgVelmoraProtocolsQuenor::CfgVelmoraProtocolsQuenor() : enabled(false), centralId(DEFAULT_CENTRAL_ID) {}

CfgVelmoraProtocolsQuenor::~CfgVelmoraProtocolsQuenor() = default;

void CfgVelmoraProtocolsQuenor::parseXml(vorn::Pointer<vorn::XmlElement> element) {
    enabled = false;
    if (element.isNull()) {
        return;
    }
    readBool(element, "Enabled", enabled);
    readUnsigned(element, "CentralId", centralId);
}

vorn::Pointer<vorn::XmlElement> CfgVelmoraProtocolsQuenor::toXml() {
    vorn::Pointer<vorn::XmlElement> element = newElement("Quenor");
    writeBool(element, "Enabled", enabled);
    writeUnsigned(element, "CentralId", centralId);
    return element;
}

} // namespace zel_client
