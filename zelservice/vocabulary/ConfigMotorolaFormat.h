/*
 * Declares the node for the Motorola element: five switches, each handed out by a getter that
 * copies it under the tree's shared lock.
 */
#pragma once

#include "vorn/core/Pointer.h"
#include "vorn/xml/XmlElement.h"
#include "zelservice/vocabulary/ConfigNode.h"

// The Motorola element: the settings the Motorola encoder reads each time it builds packets.
class ConfigMotorolaFormat : public ConfigNode {
public:
    ConfigMotorolaFormat();
    ~ConfigMotorolaFormat() override;

    bool isDip1() const { return copyOf(dip1); }
    bool isDip2() const { return copyOf(dip2); }
    bool isDip3() const { return copyOf(dip3); }
    bool isMfdRefresh() const { return copyOf(mfdRefresh); }
    bool isReverseSwitch() const { return copyOf(reverseSwitch); }

protected:
    void read(vorn::Pointer<vorn::XmlElement> element) override;
    vorn::Pointer<vorn::XmlElement> write() override;

private:
    // Only read changes these, under the exclusive lock, so a getter never sees a change
    // half-made.
    bool dip1;
    bool dip2;
    bool dip3;
    bool mfdRefresh;
    bool reverseSwitch;
};
