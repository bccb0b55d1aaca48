/*
 * Reads and writes the Protocols element: the short refresh values and one child per track format.
 * parseXml and toXml hand the Motorola, Dcc and Quenor children to the held format objects, each
 * of which reads or writes its own element.
 */
#include "zel_client/config/CfgVelmoraProtocols.h"

namespace zel_client {

CfgVelmoraProtocols::CfgVelmoraProtocols() : shortRefresh(0), shortRefreshLimit(10) {}

CfgVelmoraProtocols::~CfgVelmoraProtocols() = default;

void CfgVelmoraProtocols::parseXml(vorn::Pointer<vorn::XmlElement> element) {
    shortRefresh = 0;
    shortRefreshLimit = 10;
    // Returning here skips the format objects, so they keep their current values instead of
    // resetting to their defaults.
    if (element.isNull()) {
        return;
    }
    readUnsigned(element, "ShortRefresh", shortRefresh);
    readUnsigned(element, "ShortRefreshLimit", shortRefreshLimit);
    motorola.parseXml(element->getElement("Motorola"));
    dcc.parseXml(element->getElement("Dcc"));
    quenor.parseXml(element->getElement("Quenor"));
}

vorn::Pointer<vorn::XmlElement> CfgVelmoraProtocols::toXml() {
    vorn::Pointer<vorn::XmlElement> element = newElement("Protocols");
    writeUnsigned(element, "ShortRefresh", shortRefresh);
    writeUnsigned(element, "ShortRefreshLimit", shortRefreshLimit);
    element->addElement(motorola.toXml());
    element->addElement(dcc.toXml());
    element->addElement(quenor.toXml());
    return element;
}

} // namespace zel_client
