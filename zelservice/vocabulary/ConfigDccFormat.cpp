/*
 * Maps the Dcc element to and from its one setting, ReverseSwitch, which starts false; write emits
 * it under a fresh Dcc element in the ONE_ZERO form.
 */
#include "zelservice/vocabulary/ConfigDccFormat.h"

#include "vorn/text/DataConverter.h"
#include "vorn/xml/XmlConfig.h"

ConfigDccFormat::ConfigDccFormat() : reverseSwitch(false) {}

ConfigDccFormat::~ConfigDccFormat() = default;

void ConfigDccFormat::read(vorn::Pointer<vorn::XmlElement> element) {
    vorn::XmlConfig config(element);
    config.update("ReverseSwitch", reverseSwitch);
}

vorn::Pointer<vorn::XmlElement> ConfigDccFormat::write() {
    vorn::XmlConfig config("Dcc");
    config.set("ReverseSwitch", reverseSwitch, vorn::DataConverter::ONE_ZERO);
    return config.getXmlElement();
}
