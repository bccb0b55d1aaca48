#pragma once

#include "vorn/Pointer.h"
#include "vorn/XmlElement.h"
#include "zelservice/vocabulary/ConfigNode.h"

// The Motorola element: the settings the Motorola encoder reads each time it builds packets.
class ConfigMotorolaFormat : public ConfigNode {
public:
    ConfigMotorolaFormat();
    ~ConfigMotorolaFormat() override;

    bool isDip1() const;
    bool isDip2() const;
    bool isDip3() const;
    bool isMfdRefresh() const;
    bool isReverseSwitch() const;

protected:
    void read(vorn::Pointer<vorn::XmlElement> element) override;
    vorn::Pointer<vorn::XmlElement> write() override;

private:
    bool dip1;
    bool dip2;
    bool dip3;
    bool mfdRefresh;
    bool reverseSwitch;
};
