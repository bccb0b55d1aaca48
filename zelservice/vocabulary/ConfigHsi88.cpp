/*
 * Reads and writes the Hsi88 element. Enabled, PortType and Port go through XmlConfig. The module
 * counts live in Moduls children, each keyed by its Port attribute (Left, Middle, Right), and the
 * count is the child's value. Defaults are disabled, port type "usb", port 1, and no modules on
 * any bus.
 */
#include "zelservice/vocabulary/ConfigHsi88.h"

#include "vorn/text/DataConverter.h"
#include "vorn/xml/XmlAttribute.h"
#include "vorn/xml/XmlConfig.h"

vorn::Logger ConfigHsi88::logger = vorn::Logger::getInstance(vorn::Logger::ERROR, "ConfigHsi88");

namespace {

const char* const MODULS = "Moduls";
const char* const BUS = "Port";
const char* const LEFT = "Left";
const char* const MIDDLE = "Middle";
const char* const RIGHT = "Right";

} // namespace

ConfigHsi88::ConfigHsi88()
    : ConfigSystem(HSI88), enabled(false), portType("usb"), port(1), modulsLeft(0), modulsMiddle(0),
      modulsRight(0) {}

ConfigHsi88::~ConfigHsi88() = default;

std::string ConfigHsi88::getPortType() const {
    return vorn::DataConverter::toUpper(copyOf(portType));
}

void ConfigHsi88::read(vorn::Pointer<vorn::XmlElement> element) {
    vorn::XmlConfig config(element);
    config.update("Enabled", enabled);
    config.update("PortType", portType);
    config.update("Port", port);
    // A Moduls child whose name is none of the three is skipped, and a repeated name overwrites
    // the earlier count, so the last one wins.
    vorn::XmlElementIterator moduls = element->getElementIterator(MODULS);
    while (moduls.hasMore()) {
        vorn::Pointer<vorn::XmlElement> bus = moduls.next();
        // A Moduls element without a bus name fails here with the null pointer's exception.
        std::string name = bus->getAttribute(BUS)->getValue();
        uint32_t* count = name == LEFT     ? &modulsLeft
                          : name == MIDDLE ? &modulsMiddle
                          : name == RIGHT  ? &modulsRight
                                           : nullptr;
        if (count != nullptr) {
            *count = vorn::DataConverter::toUnsignedLong(bus->getFirstValue());
        }
    }
}

vorn::Pointer<vorn::XmlElement> ConfigHsi88::write() {
    vorn::XmlConfig config("Hsi88");
    config.set("Enabled", enabled, vorn::DataConverter::ONE_ZERO);
    config.set("PortType", portType);
    config.set("Port", port);
    // Every write emits all three Moduls children in Left, Middle, Right order, zeros included, so
    // read finds every bus again.
    const char* const names[] = {LEFT, MIDDLE, RIGHT};
    // Parallel to names: index i pairs a bus name with its count.
    const uint32_t counts[] = {modulsLeft, modulsMiddle, modulsRight};
    for (int i = 0; i < 3; ++i) {
        vorn::Pointer<vorn::XmlElement> bus = config.getXmlElement()->addElement(MODULS);
        bus->addAttribute(BUS, names[i]);
        bus->addValue(vorn::DataConverter::toStr(counts[i]));
    }
    return config.getXmlElement();
}
