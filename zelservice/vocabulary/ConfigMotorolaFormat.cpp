/*
 * Moves the five Motorola switches between this node and the Motorola element, each under its own
 * child name. ConfigNode calls read under the exclusive tree lock and write under at least a
 * shared one.
 */
#include "zelservice/vocabulary/ConfigMotorolaFormat.h"

#include "vorn/text/DataConverter.h"
#include "vorn/xml/XmlConfig.h"

// Dip2 alone starts on; the other four switches start off until a file sets them.
ConfigMotorolaFormat::ConfigMotorolaFormat()
    : dip1(false), dip2(true), dip3(false), mfdRefresh(false), reverseSwitch(false) {}

ConfigMotorolaFormat::~ConfigMotorolaFormat() = default;

void ConfigMotorolaFormat::read(vorn::Pointer<vorn::XmlElement> element) {
    vorn::XmlConfig config(element);
    config.update("Dip1", dip1);
    config.update("Dip2", dip2);
    config.update("Dip3", dip3);
    config.update("MfdRefresh", mfdRefresh);
    config.update("ReverseSwitch", reverseSwitch);
}

// Builds a new element on each call, with every switch as 1 or 0.
vorn::Pointer<vorn::XmlElement> ConfigMotorolaFormat::write() {
    vorn::XmlConfig config("Motorola");
    config.set("Dip1", dip1, vorn::DataConverter::ONE_ZERO);
    config.set("Dip2", dip2, vorn::DataConverter::ONE_ZERO);
    config.set("Dip3", dip3, vorn::DataConverter::ONE_ZERO);
    config.set("MfdRefresh", mfdRefresh, vorn::DataConverter::ONE_ZERO);
    config.set("ReverseSwitch", reverseSwitch, vorn::DataConverter::ONE_ZERO);
    return config.getXmlElement();
}
