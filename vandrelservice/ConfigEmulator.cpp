#include "vandrelservice/ConfigEmulator.h"

#include "vandrelservice/ConfigValueException.h"
#include "vorn/xml/XmlAttribute.h"
#include "vorn/xml/XmlConfig.h"

ConfigEmulator::ConfigEmulator() : mode("IB"), railwareFix(false) {}

ConfigEmulator::~ConfigEmulator() = default;

void ConfigEmulator::update(vorn::Pointer<vorn::XmlElement> element) {
    vorn::XmlConfig config(element);
    ConfigValueException::within("Mode", [&] { config.update("Mode", mode); });
    ConfigValueException::within("RailwareFix", [&] { config.update("RailwareFix", railwareFix); });
    for (vorn::XmlElementIterator it = element->getElementIterator("FunctionGroup"); it.hasMore();) {
        vorn::Pointer<vorn::XmlElement> group = it.next();
        vorn::Pointer<vorn::XmlAttribute> typeAttribute = group->getAttribute("Type");
        if (typeAttribute.isNull()) {
            throw ConfigValueException::attributeMissing("FunctionGroup", "Type");
        }
        std::string type = typeAttribute->getValue();
        ConfigFunctionGroup* chosen = nullptr;
        if (type == "Power") {
            chosen = &power;
        } else if (type == "Control") {
            chosen = &control;
        } else if (type == "Switch") {
            chosen = &switchGroup;
        } else if (type == "Feedback") {
            chosen = &feedback;
        }
        if (chosen != nullptr) {
            ConfigValueException::within("FunctionGroup[" + type + "]", [&] { chosen->update(group); });
        }
    }
}

vorn::Pointer<vorn::XmlElement> ConfigEmulator::toXml() {
    vorn::XmlConfig config("Emulator");
    config.set("Mode", mode);
    struct Group {
        const char* type;
        ConfigFunctionGroup& group;
    };
    for (const Group& entry : {Group{"Power", power}, Group{"Control", control}, Group{"Switch", switchGroup},
                               Group{"Feedback", feedback}}) {
        vorn::Pointer<vorn::XmlElement> group = entry.group.toXml();
        group->addAttribute("Type", entry.type);
        config.getXmlElement()->addElement(group);
    }
    return config.getXmlElement();
}
