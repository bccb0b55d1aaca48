/*
 * Reads and writes one FunctionGroup element. parseXml resets every field, takes the type from the
 * Type attribute's name and reads SystemId if present. It also reads the ProtocolMapping's default
 * with its Address and Range entries. toXml writes the type name, SystemId when flagged, and the
 * mapping only for control and switch groups. typeName is the single table used in both
 * directions.
 */
#include "zelsuite/config/CfgVandrelFunctionGroup.h"

#include "vorn/DataConverter.h"
#include "vorn/Exception.h"
#include "vorn/XmlAttribute.h"

vorn::Logger CfgVandrelFunctionGroup::logger =
    vorn::Logger::getInstance(vorn::Logger::ERROR, "CfgVandrelFunctionGroup");

namespace {

// Reads a numeric attribute of a mapping entry. An entry without it aborts the whole parse through
// the exception below, so the load of the file fails.
uint32_t numberAttribute(vorn::Pointer<vorn::XmlElement> element, const char* name) {
    vorn::Pointer<vorn::XmlAttribute> attribute = element->getAttribute(name);
    // Dereferencing the absent attribute throws vorn::NullPointerException.
    return vorn::DataConverter::toUnsignedInt(attribute->getValue());
}

} // namespace

CfgVandrelFunctionGroup::CfgVandrelFunctionGroup(vorn::Pointer<vorn::XmlElement> element)
    : systemId(0), type(TYPE_NONE), systemIdPresent(false) {
    parseXml(element);
}

CfgVandrelFunctionGroup::~CfgVandrelFunctionGroup() = default;

// Returns null for TYPE_NONE and any other code, which is how toXml knows to leave the Type
// attribute out.
const char* CfgVandrelFunctionGroup::typeName(uint32_t type) {
    switch (type) {
    case TYPE_POWER:
        return "Power";
    case TYPE_CONTROL:
        return "Control";
    case TYPE_SWITCH:
        return "Switch";
    case TYPE_FEEDBACK:
        return "Feedback";
    default:
        return nullptr;
    }
}

void CfgVandrelFunctionGroup::setSystemId(uint32_t value) {
    // Only a change marks SystemId present. Setting 0 on a group that had none keeps it absent,
    // while going from 0 to 3 writes SystemId 3.
    if (value != systemId) {
        systemIdPresent = true;
    }
    systemId = value;
}

void CfgVandrelFunctionGroup::parseXml(vorn::Pointer<vorn::XmlElement> element) {
    systemId = 0;
    systemIdPresent = false;
    type = TYPE_NONE;
    defaultProtocol.clear();
    addresses.clear();
    ranges.clear();
    if (element.isNull()) {
        return;
    }
    vorn::Pointer<vorn::XmlAttribute> typeAttribute = element->getAttribute("Type");
    if (!typeAttribute.isNull()) {
        // Each of the four codes is compared by its name. A value matching none, such as "Loco",
        // leaves TYPE_NONE.
        for (uint32_t code = TYPE_POWER; code <= TYPE_FEEDBACK; ++code) {
            if (typeAttribute->getValue() == typeName(code)) {
                type = code;
            }
        }
    }
    vorn::Pointer<vorn::XmlElement> value = element->getElement("SystemId");
    if (!value.isNull()) {
        systemId = vorn::DataConverter::toUnsignedInt(value->getFirstValue());
        systemIdPresent = true;
    }
    vorn::Pointer<vorn::XmlElement> mapping = element->getElement("ProtocolMapping");
    // Without a mapping, the default and both lists stay empty, as cleared above.
    if (mapping.isNull()) {
        return;
    }
    vorn::Pointer<vorn::XmlAttribute> defaultAttribute = mapping->getAttribute("Default");
    if (!defaultAttribute.isNull()) {
        defaultProtocol = defaultAttribute->getValue();
    }
    vorn::XmlElementIterator entries = mapping->getElementIterator("Address");
    while (entries.hasMore()) {
        vorn::Pointer<vorn::XmlElement> entry = entries.next();
        AddressRange address;
        address.min = numberAttribute(entry, "Value");
        // A single Address is stored as a range with min equal to max, so Value 3 gives 3..3. It
        // is kept in its own list, apart from the Range entries.
        address.max = address.min;
        address.protocol = entry->getFirstValue();
        addresses.push_back(address);
    }
    vorn::XmlElementIterator rangeEntries = mapping->getElementIterator("Range");
    while (rangeEntries.hasMore()) {
        vorn::Pointer<vorn::XmlElement> entry = rangeEntries.next();
        AddressRange range;
        range.min = numberAttribute(entry, "Min");
        range.max = numberAttribute(entry, "Max");
        range.protocol = entry->getFirstValue();
        ranges.push_back(range);
    }
}

vorn::Pointer<vorn::XmlElement> CfgVandrelFunctionGroup::toXml() {
    using vorn::DataConverter;
    vorn::Pointer<vorn::XmlElement> element =
        vorn::DynamicPointer<vorn::XmlElement>(new vorn::XmlElement("FunctionGroup"));
    if (typeName(type) != nullptr) {
        element->addAttribute("Type", typeName(type));
    }
    if (systemIdPresent) {
        element->addElement("SystemId")->addValue(DataConverter::toStr(systemId));
    }
    // Power and feedback groups never get a mapping written, even if one was read. Control and
    // switch groups always get one, with Default written even when it is empty.
    if (type == TYPE_CONTROL || type == TYPE_SWITCH) {
        vorn::Pointer<vorn::XmlElement> mapping =
            vorn::DynamicPointer<vorn::XmlElement>(new vorn::XmlElement("ProtocolMapping"));
        mapping->addAttribute("Default", defaultProtocol);
        // Only min is written for an address entry. All Address entries come before all Range
        // entries, whatever order the file had.
        for (const AddressRange& address : addresses) {
            vorn::Pointer<vorn::XmlElement> entry = mapping->addElement("Address");
            entry->addAttribute("Value", DataConverter::toStr(address.min));
            entry->addValue(address.protocol);
        }
        for (const AddressRange& range : ranges) {
            vorn::Pointer<vorn::XmlElement> entry = mapping->addElement("Range");
            entry->addAttribute("Min", DataConverter::toStr(range.min));
            entry->addAttribute("Max", DataConverter::toStr(range.max));
            entry->addValue(range.protocol);
        }
        element->addElement(mapping);
    }
    return element;
}
