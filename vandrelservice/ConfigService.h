#pragma once

#include <cstdint>
#include <string>

#include "vandrelservice/ConfigEmulator.h"
#include "vorn/core/Pointer.h"
#include "vorn/xml/Configuration.h"
#include "vorn/xml/XmlElement.h"

// The Service element of VandrelService.xml: the ZelService to connect to and the emulator settings.
// Filled once at the start of the service and only read afterwards, so it needs no lock.
class ConfigService : public vorn::Configuration {
public:
    ConfigService();
    ~ConfigService() override;

    std::string getHost() const { return host; }
    // Never above 65535: reading refuses larger numbers.
    unsigned int getPort() const { return port; }
    ConfigEmulator& getConfigEmulator() { return emulator; }

    // Applies the element on top of the current values: what is absent stays; what was read before an
    // error stays too. A value that is missing or wrong fails with ConfigValueException.
    void update(vorn::Pointer<vorn::XmlElement> element) override;
    vorn::Pointer<vorn::XmlElement> toXml() override;

private:
    std::string host;
    uint32_t port;
    ConfigEmulator emulator;
};
