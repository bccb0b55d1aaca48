/*
 * Holds one service entry of the suite file. parseXml sets off, "localhost" and 51400, then
 * replaces each value whose child element exists. toXml writes all three back unconditionally, so
 * a saved entry carries every value even when the file it was read from lacked some.
 */
#include "zelsuite/config/CfgSuiteService.h"

#include "vorn/DataConverter.h"

vorn::Logger CfgSuiteService::logger = vorn::Logger::getInstance(vorn::Logger::ERROR, "CfgSuiteService");

CfgSuiteService::CfgSuiteService(vorn::Pointer<vorn::XmlElement> element) {
    parseXml(element);
}

CfgSuiteService::~CfgSuiteService() = default;

void CfgSuiteService::parseXml(vorn::Pointer<vorn::XmlElement> element) {
    enabled = false;
    host = "localhost";
    port = 51400;
    vorn::Pointer<vorn::XmlElement> value = element->getElement("Enabled");
    if (!value.isNull()) {
        enabled = vorn::DataConverter::toBool(value->getFirstValue());
    }
    value = element->getElement("Host");
    if (!value.isNull()) {
        host = value->getFirstValue();
    }
    value = element->getElement("Port");
    if (!value.isNull()) {
        port = vorn::DataConverter::toUnsignedInt(value->getFirstValue());
    }
}

vorn::Pointer<vorn::XmlElement> CfgSuiteService::toXml() {
    vorn::Pointer<vorn::XmlElement> element =
        vorn::DynamicPointer<vorn::XmlElement>(new vorn::XmlElement("Service"));
    // ONE_ZERO writes the flag as 1 or 0, whatever text toBool accepted on reading.
    element->addElement("Enabled")->addValue(
        vorn::DataConverter::toStr(enabled, vorn::DataConverter::ONE_ZERO));
    element->addElement("Host")->addValue(host);
    element->addElement("Port")->addValue(vorn::DataConverter::toStr(port));
    return element;
}
