/*
 * Writes one digital system's description as a System element. The fixed attributes come first,
 * then an optional Version child, then one FunctionGroup child for each listed group.
 * functionGroupToXml chooses which of the description's lists goes into each group, so each list
 * appears at most once per listed group. Reading an element only builds the empty request object.
 */
#include "zelservice/vocabulary/SystemDto.h"

#include "vorn/text/DataConverter.h"

// The type is set by whoever fills the description; 0 marks one that never was.
SystemDto::SystemDto() : systemId(0), systemType(static_cast<SystemType>(0)), active(false) {}

SystemDto::SystemDto(vorn::Pointer<vorn::XmlElement> /*element*/) : SystemDto() {}

SystemDto::~SystemDto() = default;

// Used as the Name of a FunctionGroup child; SERVICE, NONE and NO_GROUP fall to the empty text.
std::string SystemDto::toString(ZelServiceInterface::FunctionGroup group) {
    switch (group) {
    case ZelServiceInterface::POWER:
        return "power";
    case ZelServiceInterface::CONTROL:
        return "control";
    case ZelServiceInterface::SWITCH:
        return "switch";
    case ZelServiceInterface::FEEDBACK:
        return "feedback";
    case ZelServiceInterface::PROGRAM:
        return "program";
    default:
        return std::string();
    }
}

vorn::Pointer<vorn::XmlElement> SystemDto::toXml() const {
    vorn::Pointer<vorn::XmlElement> element =
        vorn::DynamicPointer<vorn::XmlElement>(new vorn::XmlElement("System"));
    addNumberAttribute(element, "Id", systemId);
    // The type goes out as its number, so a description whose type was never set writes Type 0.
    addNumberAttribute(element, "Type", systemType);
    element->addAttribute("Name", name);
    element->addAttribute("Port", port);
    // Unlike every other flag of the protocol, written as a word.
    element->addAttribute("Active", vorn::DataConverter::toStr(active, vorn::DataConverter::TRUE_FALSE));
    // An empty serial number leaves out the attribute rather than writing an empty one.
    if (!serialNumber.empty()) {
        element->addAttribute("SerialNumber", serialNumber);
    }
    if (!version.isNull()) {
        element->addElement(version->toXml());
    }
    // FunctionGroups is written even when no group is listed, as an empty element.
    vorn::Pointer<vorn::XmlElement> groups = element->addElement("FunctionGroups");
    // Groups are written in the order they were set. A group listed twice is written twice, each
    // time with its full lists.
    for (ZelServiceInterface::FunctionGroup group : functionGroups) {
        groups->addElement(functionGroupToXml(group));
    }
    return element;
}

// The lists belong to the description, not to a group: each is written inside its own group only.
vorn::Pointer<vorn::XmlElement>
SystemDto::functionGroupToXml(ZelServiceInterface::FunctionGroup group) const {
    vorn::Pointer<vorn::XmlElement> element =
        vorn::DynamicPointer<vorn::XmlElement>(new vorn::XmlElement("FunctionGroup"));
    element->addAttribute("Name", toString(group));
    // Only CONTROL, SWITCH, FEEDBACK and PROGRAM carry lists. For example, POWER yields a
    // FunctionGroup with just Name "power".
    switch (group) {
    case ZelServiceInterface::CONTROL:
        // DefaultProtocol is written only when a default was set; null leaves the attribute out.
        if (!defaultLocoProtocol.isNull()) {
            element->addAttribute("DefaultProtocol", *defaultLocoProtocol);
        }
        for (const vorn::Pointer<LocoProtocolDto>& protocol : locoProtocols) {
            element->addElement(protocol->toXml());
        }
        break;
    case ZelServiceInterface::SWITCH:
        if (!defaultDecoderProtocol.isNull()) {
            element->addAttribute("DefaultProtocol", *defaultDecoderProtocol);
        }
        for (const vorn::Pointer<DecoderProtocolDto>& protocol : decoderProtocols) {
            element->addElement(protocol->toXml());
        }
        break;
    case ZelServiceInterface::FEEDBACK:
        for (const vorn::Pointer<FeedbackBusDto>& bus : feedbackBuses) {
            element->addElement(bus->toXml());
        }
        break;
    case ZelServiceInterface::PROGRAM:
        for (const vorn::Pointer<ProgramTrackDto>& track : programTracks) {
            element->addElement(track->toXml());
        }
        break;
    // POWER, SERVICE and the other groups get no content beyond their Name.
    default:
        break;
    }
    return element;
}
