#include "zelservice/vocabulary/ConfigServer.h"

#include <cstdint>
#include <string>

#include "vorn/text/DataConverter.h"
#include "vorn/text/DataConverterException.h"
#include "vorn/xml/XmlConfig.h"

ConfigServer::ConfigServer() : enabled(false), port(51400) {}

ConfigServer::~ConfigServer() = default;

void ConfigServer::read(vorn::Pointer<vorn::XmlElement> element) {
    vorn::XmlConfig config(element);
    config.update("Enabled", enabled);
    uint32_t number = port;
    config.update("Port", number);
    // A TCP port has 16 bits: a larger number would be cut to some other port.
    if (number > UINT16_MAX) {
        throw vorn::DataConverterException("unsigned short", std::to_string(number));
    }
    port = number;
    config.update("Binding", binding);
}

vorn::Pointer<vorn::XmlElement> ConfigServer::write() {
    vorn::XmlConfig config("Server");
    // Unlike every other switch of the file, written as a word.
    config.set("Enabled", enabled, vorn::DataConverter::TRUE_FALSE);
    config.set("Port", port);
    if (!binding.empty()) {
        config.set("Binding", binding);
    }
    return config.getXmlElement();
}
