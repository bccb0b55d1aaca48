#pragma once

#include <cstdint>

#include "vorn/core/Pointer.h"
#include "vorn/xml/XmlElement.h"
#include "zel_client/config/CfgSystem.h"
#include "zel_client/config/CfgVelmoraProtocolsDcc.h"
#include "zel_client/config/CfgVelmoraProtocolsMotorola.h"
#include "zel_client/config/CfgVelmoraProtocolsQuenor.h"

namespace zel_client {

// The command station's track format settings (element Protocols): the short data mode and one
// object per format, which it holds and reads and writes with itself.
class CfgVelmoraProtocols : public CfgSystem {
public:
    // Short refresh 0, limit 10, the formats at their defaults.
    CfgVelmoraProtocols();
    ~CfgVelmoraProtocols() override;

    // Sets the short refresh values to their defaults and reads the element over them; the format
    // objects read their own children, each also when it is absent. A null element leaves the format
    // objects as they are.
    void parseXml(vorn::Pointer<vorn::XmlElement> element);

    unsigned int getShortRefresh() const { return shortRefresh; }
    unsigned int getShortRefreshLimit() const { return shortRefreshLimit; }
    // The held objects themselves: changes made through them are written with this one.
    CfgVelmoraProtocolsMotorola& getMotorola() { return motorola; }
    CfgVelmoraProtocolsDcc& getDcc() { return dcc; }
    CfgVelmoraProtocolsQuenor& getQuenor() { return quenor; }

    void setShortRefresh(unsigned int mode) { shortRefresh = mode; }
    void setShortRefreshLimit(unsigned int limit) { shortRefreshLimit = limit; }

    vorn::Pointer<vorn::XmlElement> toXml() override;

private:
    uint32_t shortRefresh;
    uint32_t shortRefreshLimit;
    CfgVelmoraProtocolsMotorola motorola;
    CfgVelmoraProtocolsDcc dcc;
    CfgVelmoraProtocolsQuenor quenor;
};

} // namespace zel_client
