#pragma once

#include "vorn/core/Pointer.h"
#include "vorn/xml/XmlElement.h"
#include "zelservice/vocabulary/ConfigNode.h"
#include "zelservice/vocabulary/ConfigServer.h"
#include "zelservice/vocabulary/ConfigSystems.h"

// The Service element of the configuration file: the server and the digital systems. The service
// owns one for its whole life; the server and the systems keep referring to its parts, and a Set of
// Config updates them in place. The lock of the whole tree is this object's.
class ConfigService : public ConfigNode {
public:
    ConfigService();
    ~ConfigService() override;

    ConfigServer& getConfigServer() { return server; }
    ConfigSystems& getConfigSystems() { return systems; }

    // Reads service into a scratch copy of the current settings, so that a request that would fail
    // half-way is refused before anything live changes. The read's exception passes unchanged.
    // Returns the element the scratch copy then writes: what update would leave.
    vorn::Pointer<vorn::XmlElement> check(vorn::Pointer<vorn::XmlElement> service);

protected:
    void read(vorn::Pointer<vorn::XmlElement> element) override;
    vorn::Pointer<vorn::XmlElement> write() override;

private:
    ConfigServer server;
    ConfigSystems systems;
};
