/*
 * Wraps the Service element of the VandrelService file with its host, port and nested emulator.
 * parseXml fills the emulator from the Emulator child. toXml rebuilds the element with Host only
 * when hostPresent says the file had one or setHost changed it.
 */
#include "zelsuite/config/CfgVandrel.h"

#include "vorn/DataConverter.h"

vorn::Logger CfgVandrel::logger = vorn::Logger::getInstance(vorn::Logger::ERROR, "CfgVandrel");

CfgVandrel::CfgVandrel(vorn::Pointer<vorn::XmlElement> element) : port(51400), hostPresent(false) {
    parseXml(element);
}

CfgVandrel::~CfgVandrel() = default;

void CfgVandrel::setHost(std::string value) {
    // Setting the same text as held keeps an absent Host absent. For example, a host left empty by
    // a file without Host and set to "" again still writes no Host.
    if (value != host) {
        hostPresent = true;
    }
    host = std::move(value);
}

void CfgVandrel::parseXml(vorn::Pointer<vorn::XmlElement> element) {
    port = 51400;
    vorn::Pointer<vorn::XmlElement> value = element->getElement("Host");
    if (!value.isNull()) {
        host = value->getFirstValue();
        hostPresent = true;
    }
    value = element->getElement("Port");
    if (!value.isNull()) {
        port = vorn::DataConverter::toUnsignedInt(value->getFirstValue());
    }
    emulator.parseXml(element->getElement("Emulator"));
}

vorn::Pointer<vorn::XmlElement> CfgVandrel::toXml() {
    vorn::Pointer<vorn::XmlElement> element =
        vorn::DynamicPointer<vorn::XmlElement>(new vorn::XmlElement("Service"));
    if (hostPresent) {
        element->addElement("Host")->addValue(host);
    }
    element->addElement("Port")->addValue(vorn::DataConverter::toStr(port));
    element->addElement(emulator.toXml());
    return element;
}
