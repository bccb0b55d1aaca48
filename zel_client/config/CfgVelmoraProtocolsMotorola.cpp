/*
 * Reads and writes the Motorola element's five flags. The constructor and parseXml share
 * setDefaults, so a new object and one whose element is null or lacks a child hold the same
 * values. toXml writes all five flags in the order parseXml reads them.
 */
#include "zel_client/config/CfgVelmoraProtocolsMotorola.h"

namespace zel_client {

CfgVelmoraProtocolsMotorola::CfgVelmoraProtocolsMotorola() {
    setDefaults();
}

CfgVelmoraProtocolsMotorola::~CfgVelmoraProtocolsMotorola() = default;

void CfgVelmoraProtocolsMotorola::setDefaults() {
    dip1 = false;
    // Dip2 is the only flag set by default, so an element without a Dip2 child reads it as set.
    dip2 = true;
    dip3 = false;
    mfdRefresh = false;
    reverseSwitch = false;
}

void CfgVelmoraProtocolsMotorola::parseXml(vorn::Pointer<vorn::XmlElement> element) {
    setDefaults();
    if (element.isNull()) {
        return;
    }
    readBool(element, "Dip1", dip1);
    readBool(element, "Dip2", dip2);
    readBool(element, "Dip3", dip3);
    readBool(element, "MfdRefresh", mfdRefresh);
    readBool(element, "ReverseSwitch", reverseSwitch);
}

vorn::Pointer<vorn::XmlElement> CfgVelmoraProtocolsMotorola::toXml() {
    vorn::Pointer<vorn::XmlElement> element = newElement("Motorola");
    writeBool(element, "Dip1", dip1);
    writeBool(element, "Dip2", dip2);
    writeBool(element, "Dip3", dip3);
    writeBool(element, "MfdRefresh", mfdRefresh);
    writeBool(element, "ReverseSwitch", reverseSwitch);
    return element;
}

} // namespace zel_client
