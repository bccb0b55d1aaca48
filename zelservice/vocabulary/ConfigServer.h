#pragma once

#include <cstdint>
#include <string>

#include "vorn/core/Pointer.h"
#include "vorn/xml/XmlElement.h"
#include "zelservice/vocabulary/ConfigNode.h"

// The Server element: the TCP server of the ZEL protocol.
class ConfigServer : public ConfigNode {
public:
    ConfigServer();
    ~ConfigServer() override;

    bool isEnabled() const { return copyOf(enabled); }
    uint32_t getPort() const { return copyOf(port); }
    // Empty: every local address.
    std::string getBinding() const { return copyOf(binding); }

protected:
    void read(vorn::Pointer<vorn::XmlElement> element) override;
    vorn::Pointer<vorn::XmlElement> write() override;

private:
    bool enabled;
    uint32_t port;
    std::string binding;
};
