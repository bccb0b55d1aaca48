#pragma once

#include <cstdint>
#include <string>

#include "vorn/Logger.h"
#include "vorn/Pointer.h"
#include "vorn/XmlElement.h"
#include "zel_client/CfgSystem.h"
#include "zelsuite/config/CfgVandrelFunctionGroup.h"

// The Emulator element of the VandrelService file: the interface emulated on the virtual port and the
// four function groups.
class CfgVandrelEmulator : public zel_client::CfgSystem {
public:
    // Mode codes: 0 a text of the file that is neither of the two known ones (kept as read).
    enum Mode : uint32_t { MODE_OTHER = 0, MODE_6051 = 1, MODE_IB = 2 };

    CfgVandrelEmulator();
    ~CfgVandrelEmulator() override;

    // A null element leaves the object as it is, with mode 0.
    void parseXml(vorn::Pointer<vorn::XmlElement> element);
    // Mode only when the file had one or a mode was chosen since: without it VandrelService takes its
    // own default. RailwareFix only when the file had it, with the text it had.
    vorn::Pointer<vorn::XmlElement> toXml() override;

    uint32_t getMode() const { return mode; }
    // Leaves the Mode text as read; mode 0 writes that text back.
    void setMode(uint32_t value);

    vorn::Pointer<CfgVandrelFunctionGroup> getCfgFgPower() const { return power; }
    vorn::Pointer<CfgVandrelFunctionGroup> getCfgFgControl() const { return control; }
    vorn::Pointer<CfgVandrelFunctionGroup> getCfgFgSwitch() const { return switchGroup; }
    vorn::Pointer<CfgVandrelFunctionGroup> getCfgFgFeedback() const { return feedback; }

private:
    static vorn::Logger logger;

    uint32_t mode;
    std::string modeText;
    vorn::Pointer<CfgVandrelFunctionGroup> power;
    vorn::Pointer<CfgVandrelFunctionGroup> control;
    vorn::Pointer<CfgVandrelFunctionGroup> switchGroup;
    vorn::Pointer<CfgVandrelFunctionGroup> feedback;
    bool modePresent;
    // The RailwareFix text as the file had it; the suite does not edit it, VandrelService needs it.
    bool railwareFixPresent;
    std::string railwareFix;
};
