#pragma once

#include "vorn/core/Pointer.h"
#include "vorn/xml/XmlElement.h"
#include "zel_client/config/CfgSystem.h"

namespace zel_client {

// The command station's DCC format settings (element Dcc).
class CfgVelmoraProtocolsDcc : public CfgSystem {
public:
    // At the default: ReverseSwitch clear.
    CfgVelmoraProtocolsDcc();
    ~CfgVelmoraProtocolsDcc() override;

    // Sets the default, then reads the element's child over it; a null element only sets the default.
    void parseXml(vorn::Pointer<vorn::XmlElement> element);

    bool isReverseSwitch() const { return reverseSwitch; }
    void setReverseSwitch(bool on) { reverseSwitch = on; }

    vorn::Pointer<vorn::XmlElement> toXml() override;

private:
    bool reverseSwitch;
};

} // namespace zel_client
