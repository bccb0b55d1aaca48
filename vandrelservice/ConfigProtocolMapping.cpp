#include "vandrelservice/ConfigProtocolMapping.h"

#include "vandrelservice/ConfigValueException.h"
#include "vorn/text/DataConverter.h"
#include "vorn/xml/XmlAttribute.h"
#include "vorn/xml/XmlConfig.h"

namespace {

// Numbers are read signed and kept with the same 32 bits: -1 is stored as 4294967295. The attribute
// must be there and not empty.
uint32_t readNumber(vorn::Pointer<vorn::XmlElement>& element, const std::string& elementName,
                    const char* name) {
    vorn::Pointer<vorn::XmlAttribute> attribute = element->getAttribute(name);
    if (attribute.isNull()) {
        throw ConfigValueException::attributeMissing(elementName, name);
    }
    uint32_t value = 0;
    ConfigValueException::within(elementName + "@" + name, [&] {
        ConfigValueException::refuseEmpty(attribute->getValue(), "long");
        value = static_cast<uint32_t>(vorn::DataConverter::toInt(attribute->getValue()));
    });
    return value;
}

// Written back in the signed form it was read in, so that a stored negative number reads back the same
// instead of lying above the signed range that reading accepts.
std::string writeNumber(uint32_t value) {
    return vorn::DataConverter::toStr(static_cast<int32_t>(value));
}

} // namespace

ConfigProtocolMapping::ConfigProtocolMapping() = default;

ConfigProtocolMapping::~ConfigProtocolMapping() = default;

void ConfigProtocolMapping::update(vorn::Pointer<vorn::XmlElement> element) {
    vorn::Pointer<vorn::XmlAttribute> defaultAttribute = element->getAttribute("Default");
    if (!defaultAttribute.isNull()) {
        defaultProtocol = defaultAttribute->getValue();
    }
    for (vorn::XmlElementIterator it = element->getElementIterator("Address"); it.hasMore();) {
        vorn::Pointer<vorn::XmlElement> address = it.next();
        uint32_t value = readNumber(address, "Address", "Value");
        addresses.emplace_back(value, address->getFirstValue());
    }
    for (vorn::XmlElementIterator it = element->getElementIterator("Range"); it.hasMore();) {
        vorn::Pointer<vorn::XmlElement> range = it.next();
        AddressRange entry;
        entry.min = readNumber(range, "Range", "Min");
        entry.max = readNumber(range, "Range", "Max");
        entry.protocol = range->getFirstValue();
        ranges.push_back(entry);
    }
}

vorn::Pointer<vorn::XmlElement> ConfigProtocolMapping::toXml() {
    vorn::XmlConfig config("ProtocolMapping");
    vorn::Pointer<vorn::XmlElement> element = config.getXmlElement();
    if (!defaultProtocol.empty()) {
        element->addAttribute("Default", defaultProtocol);
    }
    for (const AddressEntry& entry : addresses) {
        vorn::Pointer<vorn::XmlElement> address = element->addElement("Address");
        address->addAttribute("Value", writeNumber(entry.first));
        address->addValue(entry.second);
    }
    for (const AddressRange& entry : ranges) {
        vorn::Pointer<vorn::XmlElement> range = element->addElement("Range");
        range->addAttribute("Min", writeNumber(entry.min));
        range->addAttribute("Max", writeNumber(entry.max));
        range->addValue(entry.protocol);
    }
    return element;
}
