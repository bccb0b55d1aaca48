/*
 * Declares the ConfigNode for the Dcc element: a single reverseSwitch flag with a getter that
 * returns it through copyOf, plus protected read and write overrides.
 */
#pragma once

#include "vorn/core/Pointer.h"
#include "vorn/xml/XmlElement.h"
#include "zelservice/vocabulary/ConfigNode.h"

// The Dcc element: the settings of the DCC encoder.
class ConfigDccFormat : public ConfigNode {
public:
    ConfigDccFormat();
    ~ConfigDccFormat() override;

    bool isReverseSwitch() const { return copyOf(reverseSwitch); }

protected:
    void read(vorn::Pointer<vorn::XmlElement> element) override;
    vorn::Pointer<vorn::XmlElement> write() override;

private:
    bool reverseSwitch;
};
