#include "vandrelservice/ConfigService.h"

#include "vandrelservice/ConfigValueException.h"
#include "vorn/text/DataConverterException.h"
#include "vorn/xml/XmlConfig.h"

ConfigService::ConfigService() : host("127.0.0.1"), port(51400) {}

ConfigService::~ConfigService() = default;

void ConfigService::update(vorn::Pointer<vorn::XmlElement> element) {
    vorn::XmlConfig config(element);
    ConfigValueException::within("Host", [&] { config.update("Host", host); });
    uint32_t value = port;
    ConfigValueException::within("Port", [&] {
        ConfigValueException::refuseEmptyChild(element, "Port", "unsigned long");
        config.update("Port", value);
        // A TCP port has 16 bits: the socket layer would cut a larger number and silently reach another
        // port. The stored port never exceeds the bound, so a larger value came from the element.
        if (value > 65535) {
            throw vorn::DataConverterException("unsigned short",
                                               element->getElement("Port")->getFirstValue());
        }
    });
    port = value;
    ConfigValueException::within("Emulator", [&] { config.update("Emulator", emulator); });
}

vorn::Pointer<vorn::XmlElement> ConfigService::toXml() {
    vorn::XmlConfig config("Service");
    config.set("Host", host);
    config.set("Port", port);
    config.set(emulator);
    return config.getXmlElement();
}
