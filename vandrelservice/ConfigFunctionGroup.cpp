#include "vandrelservice/ConfigFunctionGroup.h"

#include "vandrelservice/ConfigValueException.h"
#include "vorn/xml/XmlConfig.h"

ConfigFunctionGroup::ConfigFunctionGroup() : systemId(0) {}

ConfigFunctionGroup::~ConfigFunctionGroup() = default;

void ConfigFunctionGroup::update(vorn::Pointer<vorn::XmlElement> element) {
    vorn::XmlConfig config(element);
    ConfigValueException::within("SystemId", [&] {
        ConfigValueException::refuseEmptyChild(element, "SystemId", "unsigned long");
        config.update("SystemId", systemId);
    });
    ConfigValueException::within("ProtocolMapping",
                                 [&] { config.update("ProtocolMapping", protocolMapping); });
}

vorn::Pointer<vorn::XmlElement> ConfigFunctionGroup::toXml() {
    vorn::XmlConfig config("FunctionGroup");
    config.set("SystemId", systemId);
    config.set(protocolMapping);
    return config.getXmlElement();
}
