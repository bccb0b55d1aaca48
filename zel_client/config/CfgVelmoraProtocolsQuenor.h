#pragma once

#include <cstdint>

#include "vorn/core/Pointer.h"
#include "vorn/xml/XmlElement.h"
#include "zel_client/config/CfgSystem.h"

namespace zel_client {

// The command station's mfx format settings (element Quenor): whether the format is on and the
// station's central id, with which its decoders register.
class CfgVelmoraProtocolsQuenor : public CfgSystem {
public:
    // The service's own central id, which a new object holds until it reads one, so that it never
    // writes an undefined id into the service's file.
    static constexpr uint32_t DEFAULT_CENTRAL_ID = 132191;

    // Off, with the default central id.
    CfgVelmoraProtocolsQuenor();
    ~CfgVelmoraProtocolsQuenor() override;

    // Clears the enabled flag, then reads the element's children over it; a null element only clears
    // the flag. The central id changes only when the element gives one.
    void parseXml(vorn::Pointer<vorn::XmlElement> element);

    bool isEnabled() const { return enabled; }
    uint32_t getCentralId() const { return centralId; }

    void setEnabled(bool on) { enabled = on; }
    void setCentralId(uint32_t id) { centralId = id; }

    vorn::Pointer<vorn::XmlElement> toXml() override;

private:
    bool enabled;
    uint32_t centralId;
};

} // namespace zel_client
