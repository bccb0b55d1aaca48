#pragma once

#include <string>

#include "vandrelservice/ConfigFunctionGroup.h"
#include "vorn/core/Pointer.h"
#include "vorn/xml/Configuration.h"
#include "vorn/xml/XmlElement.h"

// The Emulator element: the interface to emulate and the four function groups it uses.
class ConfigEmulator : public vorn::Configuration {
public:
    ConfigEmulator();
    ~ConfigEmulator() override;

    // As written in the file; the service compares it in upper case.
    std::string getMode() const { return mode; }
    bool isRailwareFix() const { return railwareFix; }

    ConfigFunctionGroup& getConfigFgPower() { return power; }
    ConfigFunctionGroup& getConfigFgControl() { return control; }
    ConfigFunctionGroup& getConfigFgSwitch() { return switchGroup; }
    ConfigFunctionGroup& getConfigFgFeedback() { return feedback; }

    // A FunctionGroup whose Type is none of the four names (case counts) is ignored; one without Type
    // fails (ConfigValueException); a Type given twice updates its group twice.
    void update(vorn::Pointer<vorn::XmlElement> element) override;
    // RailwareFix is set by editing the file only and is never written.
    vorn::Pointer<vorn::XmlElement> toXml() override;

private:
    std::string mode;
    ConfigFunctionGroup power;
    ConfigFunctionGroup control;
    ConfigFunctionGroup switchGroup;
    ConfigFunctionGroup feedback;
    bool railwareFix;
};
