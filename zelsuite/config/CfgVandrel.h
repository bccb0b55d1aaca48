#pragma once

#include <cstdint>
#include <string>

#include "vorn/Logger.h"
#include "vorn/Pointer.h"
#include "vorn/XmlElement.h"
#include "zel_client/CfgSystem.h"
#include "zelsuite/config/CfgVandrelEmulator.h"

// The Service element of "VandrelService.xml": the ZelService that VandrelService talks to and its
// emulator. The file is rewritten whole from these objects.
class CfgVandrel : public zel_client::CfgSystem {
public:
    explicit CfgVandrel(vorn::Pointer<vorn::XmlElement> element);
    ~CfgVandrel() override;

    // Host only when the file had one or it was changed since: VandrelService's own default is not
    // the empty text.
    vorn::Pointer<vorn::XmlElement> toXml() override;

    std::string getHost() const { return host; }
    void setHost(std::string value);
    uint32_t getPort() const { return port; }
    void setPort(uint32_t value) { port = value; }
    CfgVandrelEmulator& getEmulator() { return emulator; }

private:
    void parseXml(vorn::Pointer<vorn::XmlElement> element);

    static vorn::Logger logger;

    std::string host;
    uint32_t port;
    CfgVandrelEmulator emulator;
    bool hostPresent;
};
