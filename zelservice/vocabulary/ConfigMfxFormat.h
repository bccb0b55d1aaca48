#pragma once

#include <cstdint>

#include "vorn/core/Pointer.h"
#include "vorn/xml/XmlElement.h"
#include "zelservice/vocabulary/ConfigNode.h"

// The Quenor element: the settings of the mfx format.
class ConfigMfxFormat : public ConfigNode {
public:
    ConfigMfxFormat();
    ~ConfigMfxFormat() override;

    bool isEnabled() const { return copyOf(enabled); }
    // The station's identification in the mfx beacon.
    uint32_t getCentralId() const { return copyOf(centralId); }

protected:
    void read(vorn::Pointer<vorn::XmlElement> element) override;
    vorn::Pointer<vorn::XmlElement> write() override;

private:
    bool enabled;
    uint32_t centralId;
};
