#pragma once

#include "vorn/core/Pointer.h"
#include "vorn/xml/XmlElement.h"
#include "zel_client/config/CfgSystem.h"

namespace zel_client {

// The command station's Motorola format settings (element Motorola).
class CfgVelmoraProtocolsMotorola : public CfgSystem {
public:
    // At the defaults: Dip2 set, the others clear.
    CfgVelmoraProtocolsMotorola();
    ~CfgVelmoraProtocolsMotorola() override;

    // Sets the defaults, then reads the element's children over them; a null element only sets the
    // defaults.
    void parseXml(vorn::Pointer<vorn::XmlElement> element);

    bool isDip1() const { return dip1; }
    bool isDip2() const { return dip2; }
    bool isDip3() const { return dip3; }
    bool isMfdRefresh() const { return mfdRefresh; }
    bool isReverseSwitch() const { return reverseSwitch; }

    void setDip1(bool on) { dip1 = on; }
    void setDip2(bool on) { dip2 = on; }
    void setDip3(bool on) { dip3 = on; }
    void setMfdRefresh(bool on) { mfdRefresh = on; }
    void setReverseSwitch(bool on) { reverseSwitch = on; }

    vorn::Pointer<vorn::XmlElement> toXml() override;

private:
    void setDefaults();

    bool dip1;
    bool dip2;
    bool dip3;
    bool mfdRefresh;
    bool reverseSwitch;
};

} // namespace zel_client
