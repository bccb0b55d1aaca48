#include "zelservice/vocabulary/ConfigServer.h"

#include "vorn/DataConverter.h"
#include "vorn/XmlConfig.h"

ConfigServer::ConfigServer() : enabled(false), port(51400) {}

ConfigServer::~ConfigServer() = default;

void ConfigServer::read(vorn::Pointer<vorn::XmlElement> element) {
    vorn::XmlConfig config(element);
    config.update("Enabled", enabled);
    config.update("Port", port);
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
