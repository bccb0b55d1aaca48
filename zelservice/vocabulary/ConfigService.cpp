/*
 * Roots the settings tree: the server and systems nodes adopt its lock, and check tries a request
 * on a throwaway copy first.
 */
#include "zelservice/vocabulary/ConfigService.h"

#include "vorn/xml/XmlConfig.h"

ConfigService::ConfigService() {
    adopt(server);
    adopt(systems);
}

ConfigService::~ConfigService() = default;

// The scratch tree has a lock of its own; the live lock is only taken shared, by toXml. A throw
// leaves the live settings untouched.
vorn::Pointer<vorn::XmlElement> ConfigService::check(vorn::Pointer<vorn::XmlElement> service) {
    ConfigService scratch;
    scratch.update(toXml());
    scratch.update(service);
    return scratch.toXml();
}

void ConfigService::read(vorn::Pointer<vorn::XmlElement> element) {
    readChild(element, "Server", server);
    readChild(element, "Systems", systems);
}

vorn::Pointer<vorn::XmlElement> ConfigService::write() {
    vorn::XmlConfig config("Service");
    writeChild(config, server);
    writeChild(config, systems);
    return config.getXmlElement();
}
