#pragma once

#include <cstdint>

#include "vandrelservice/ConfigProtocolMapping.h"
#include "vorn/core/Pointer.h"
#include "vorn/xml/Configuration.h"
#include "vorn/xml/XmlElement.h"

// A FunctionGroup element: which digital system of the connected ZelService serves the group (0: none)
// and how its decoder addresses map to protocols. The Type attribute belongs to the emulator settings,
// which pick the group by it.
class ConfigFunctionGroup : public vorn::Configuration {
public:
    ConfigFunctionGroup();
    ~ConfigFunctionGroup() override;

    unsigned int getSystemId() const { return systemId; }
    ConfigProtocolMapping& getConfigProtocolMapping() { return protocolMapping; }

    void update(vorn::Pointer<vorn::XmlElement> element) override;
    // Without Type; the caller adds it.
    vorn::Pointer<vorn::XmlElement> toXml() override;

private:
    uint32_t systemId;
    ConfigProtocolMapping protocolMapping;
};
