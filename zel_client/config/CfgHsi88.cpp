/*
 * Reads and writes the HSI-88 interface's configuration element. The constructor and parseXml
 * reset every field to its default and then use the CfgSystem helpers to read Enabled, Port and
 * PortType, plus one Moduls child per bus. toXml writes the same shape back, always with all three
 * Moduls children. A round trip keeps every value except a port type that is neither USB nor COM:
 * it is read as none and then not written.
 */
#include "zel_client/config/CfgHsi88.h"

#include <string>
#include <utility>

#include "vorn/core/Exception.h"
#include "vorn/text/DataConverter.h"
#include "vorn/xml/XmlAttribute.h"

namespace zel_client {

CfgHsi88::CfgHsi88(vorn::Pointer<vorn::XmlElement> element)
    : enabled(false), portType(PORT_TYPE_NONE), port(1), modulsLeft(0), modulsMiddle(0), modulsRight(0) {
    parseXml(element);
}

CfgHsi88::~CfgHsi88() = default;

void CfgHsi88::parseXml(vorn::Pointer<vorn::XmlElement> element) {
    if (element.isNull()) {
        throw vorn::NullPointerException();
    }
    // Repeats the constructor's defaults so that a second parse starts afresh instead of keeping
    // values its element leaves out.
    enabled = false;
    portType = PORT_TYPE_NONE;
    port = 1;
    modulsLeft = 0;
    modulsMiddle = 0;
    modulsRight = 0;
    readBool(element, "Enabled", enabled);
    readUnsigned(element, "Port", port);
    std::string type;
    readText(element, "PortType", type);
    // Upper-cased so that "usb" or "Com" match as well; any other text, or an absent child, leaves
    // the type at none.
    type = vorn::DataConverter::toUpper(type);
    if (type == "USB") {
        portType = PORT_TYPE_USB;
    } else if (type == "COM") {
        portType = PORT_TYPE_COM;
    }
    vorn::XmlElementIterator moduls = element->getElementIterator("Moduls");
    while (moduls.hasMore()) {
        vorn::Pointer<vorn::XmlElement> bus = moduls.next();
        vorn::Pointer<vorn::XmlAttribute> side = bus->getAttribute("Port");
        // A Moduls child without a Port attribute is skipped, as is one naming an unknown side; a
        // later child for the same side overwrites an earlier one.
        if (side.isNull()) {
            continue;
        }
        uint32_t* count = side->getValue() == "Left"     ? &modulsLeft
                          : side->getValue() == "Middle" ? &modulsMiddle
                          : side->getValue() == "Right"  ? &modulsRight
                                                         : nullptr;
        if (count != nullptr) {
            *count = vorn::DataConverter::toUnsignedInt(bus->getFirstValue());
        }
    }
}

vorn::Pointer<vorn::XmlElement> CfgHsi88::toXml() {
    vorn::Pointer<vorn::XmlElement> element = newElement("Hsi88");
    writeBool(element, "Enabled", enabled);
    writeUnsigned(element, "Port", port);
    if (portType == PORT_TYPE_USB) {
        writeText(element, "PortType", "USB");
    } else if (portType == PORT_TYPE_COM) {
        writeText(element, "PortType", "COM");
    }
    // Each bus is written even when its count is zero, so the element always carries a Left, a
    // Middle and a Right child.
    const std::pair<const char*, uint32_t> busses[] = {
        {"Left", modulsLeft}, {"Middle", modulsMiddle}, {"Right", modulsRight}};
    for (const auto& bus : busses) {
        vorn::Pointer<vorn::XmlElement> moduls = element->addElement("Moduls");
        moduls->addAttribute("Port", bus.first);
        moduls->addValue(vorn::DataConverter::toStr(bus.second));
    }
    return element;
}

} // namespace zel_client
