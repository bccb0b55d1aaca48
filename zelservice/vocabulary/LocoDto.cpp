/*
 * Reads a Loco request element into address, protocol, speed, flags and functions, or builds a
 * locomotive's stored state from an address and a protocol, and writes either back as a Loco
 * element. Each optional part is a shared pointer that is left out when null, so one class carries
 * a partial change as well as a full state. Functions are kept in a map keyed by number and are
 * written sorted by Id, whatever order they were read in. Direction and base belong to the speed
 * step and are written only with it.
 */
#include "zelservice/vocabulary/LocoDto.h"

#include <utility>

#include "vorn/text/DataConverter.h"
#include "vorn/xml/XmlAttribute.h"
#include "zelservice/catalogues/ZelNls.h"

namespace {

// A child that carries a boolean as its text; null when the child is absent. A repeated child throws.
vorn::Pointer<bool> readFlagElement(vorn::Pointer<vorn::XmlElement> element, const std::string& name) {
    vorn::Pointer<vorn::XmlElement> child = element->getElement(name);
    if (child.isNull()) {
        return vorn::Pointer<bool>();
    }
    // A fresh pointer for each call, so every LocoDto owns its own flag.
    return vorn::DynamicPointer<bool>(new bool(vorn::DataConverter::toBool(child->getFirstValue())));
}

} // namespace

// Direction none and base 0 are what stays when Speed or its attributes are absent; a base of 0 is
// what getSpeedBase reports as not given.
LocoDto::LocoDto(vorn::Pointer<vorn::XmlElement> element)
    : address(readRequiredNumber(element, "Address", ZelNls::ADDRESS_INVALID)), direction(DIRECTION_NONE),
      speedBase(0) {
    vorn::Pointer<vorn::XmlAttribute> attribute = element->getAttribute("Protocol");
    if (!attribute.isNull()) {
        // Constructing the LocoProtocol from the text is the step that rejects an unknown id.
        protocol = vorn::DynamicPointer<LocoProtocol>(new LocoProtocol(attribute->getValue()));
    }
    attribute = element->getAttribute("MultiProtocol");
    if (!attribute.isNull()) {
        multiProtocol = newFlag(vorn::DataConverter::toBool(attribute->getValue()));
    }

    // Direction and Base count only on Speed: they describe the speed step.
    vorn::Pointer<vorn::XmlElement> speed = element->getElement("Speed");
    if (!speed.isNull()) {
        speedStep = newNumber(vorn::DataConverter::toUnsignedInt(speed->getFirstValue()));
        attribute = speed->getAttribute("Direction");
        if (!attribute.isNull()) {
            // A copy is taken because convertStringToDirection lower-cases its argument in place.
            std::string text = attribute->getValue();
            // Matching ignores case, so "Forwards" reads as forwards; an unknown word gives no
            // direction instead of failing.
            direction = convertStringToDirection(text);
        }
        attribute = speed->getAttribute("Base");
        if (!attribute.isNull()) {
            speedBase = vorn::DataConverter::toUnsignedInt(attribute->getValue());
        }
    }

    toggleImpulse = readFlagElement(element, "ToggleImpulse");
    emergencyStop = readFlagElement(element, "EmergencyStop");

    vorn::XmlElementIterator it = element->getElementIterator("Function");
    while (it.hasMore()) {
        vorn::Pointer<vorn::XmlElement> function = it.next();
        attribute = function->getAttribute("Id");
        if (attribute.isNull()) {
            // A Function without Id is skipped, not treated as an error.
            continue;
        }
        unsigned int number = vorn::DataConverter::toUnsignedInt(attribute->getValue());
        // For example, <Function Id="3">1</Function> stores 3 mapped to 1.
        unsigned int value = vorn::DataConverter::toUnsignedInt(function->getFirstValue());
        // emplace keeps an existing entry: of two elements with one Id the first counts.
        functions.emplace(number, value);
    }
}

LocoDto::LocoDto(unsigned int locoAddress, vorn::Pointer<LocoProtocol> locoProtocol)
    : address(locoAddress), protocol(std::move(locoProtocol)), direction(DIRECTION_NONE),
      speedBase(this->protocol->getMaxSpeedStep()) {}

LocoDto::~LocoDto() = default;

vorn::Pointer<unsigned int> LocoDto::getFunction(unsigned int number) const {
    auto found = functions.find(number);
    if (found == functions.end()) {
        return vorn::Pointer<unsigned int>();
    }
    // A new pointer, so changing what it points to leaves the map untouched.
    return newNumber(found->second);
}

LocoDirection LocoDto::convertStringToDirection(std::string& text) {
    // The caller's string is rewritten too.
    text = vorn::DataConverter::toLower(text);
    if (text == "forwards") {
        return DIRECTION_FORWARDS;
    }
    if (text == "rearwards") {
        return DIRECTION_REARWARDS;
    }
    return DIRECTION_NONE;
}

vorn::Pointer<vorn::XmlElement> LocoDto::toXml() const {
    vorn::Pointer<vorn::XmlElement> element =
        vorn::DynamicPointer<vorn::XmlElement>(new vorn::XmlElement("Loco"));
    addNumberAttribute(element, "Address", address);
    // Protocol is written unconditionally, unlike the optional parts.
    element->addAttribute("Protocol", protocol->getId());
    if (!multiProtocol.isNull()) {
        element->addAttribute("MultiProtocol", flagText(*multiProtocol));
    }
    if (!speedStep.isNull()) {
        vorn::Pointer<vorn::XmlElement> speed = element->addElement("Speed");
        // DIRECTION_NONE writes no Direction attribute.
        if (direction == DIRECTION_FORWARDS) {
            speed->addAttribute("Direction", "forwards");
        } else if (direction == DIRECTION_REARWARDS) {
            speed->addAttribute("Direction", "rearwards");
        }
        // Base is written, even when 0, whenever a speed step is.
        addNumberAttribute(speed, "Base", speedBase);
        speed->addValue(vorn::DataConverter::toStr(*speedStep));
    }
    if (!toggleImpulse.isNull()) {
        element->addElement("ToggleImpulse")->addValue(flagText(*toggleImpulse));
    }
    if (!emergencyStop.isNull()) {
        element->addElement("EmergencyStop")->addValue(flagText(*emergencyStop));
    }
    // Map order is ascending by Id: functions set as 5 and then 0 are written with Id 0 first.
    for (const auto& function : functions) {
        vorn::Pointer<vorn::XmlElement> child = element->addElement("Function");
        addNumberAttribute(child, "Id", function.first);
        child->addValue(vorn::DataConverter::toStr(function.second));
    }
    return element;
}
