#include "vandrelservice/ConfigEmulator.h"

#include "vorn/XmlAttribute.h"
#include "vorn/XmlConfig.h"

ConfigEmulator::ConfigEmulator() : mode("IB"), railwareFix(false) {}

ConfigEmulator::~ConfigEmulator() = default;

void ConfigEmulator::update(vorn::Pointer<vorn::XmlElement> element) {
    vorn::XmlConfig config(element);
    config.update("Mode", mode);
    config.update("RailwareFix", railwareFix);
    for (vorn::XmlElementIterator it = element->getElementIterator("FunctionGroup"); it.hasMore();) {
        vorn::Pointer<vorn::XmlElement> group = it.next();
        std::string type = group->getAttribute("Type")->getValue();
        if (type == "Power") {
            power.update(group);
        } else if (type == "Control") {
            control.update(group);
        } else if (type == "Switch") {
            switchGroup.update(group);
        } else if (type == "Feedback") {
            feedback.update(group);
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
