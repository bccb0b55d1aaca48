/*
 * Moves the mfx format's switch and central id between this node and its Quenor element.
 * ConfigNode calls read and write with the tree lock already held.
 */
#include "zelservice/vocabulary/ConfigMfxFormat.h"

#include "vorn/text/DataConverter.h"
#include "vorn/xml/XmlConfig.h"

ConfigMfxFormat::ConfigMfxFormat() : enabled(false), centralId(0x2045F) {}

ConfigMfxFormat::~ConfigMfxFormat() = default;

void ConfigMfxFormat::read(vorn::Pointer<vorn::XmlElement> element) {
    vorn::XmlConfig config(element);
    config.update("Enabled", enabled);
    config.update("CentralId", centralId);
}

vorn::Pointer<vorn::XmlElement> ConfigMfxFormat::write() {
    vorn::XmlConfig config("Quenor");
    // The switch is written as 1 or 0, like every switch of the tree except the server's.
    config.set("Enabled", enabled, vorn::DataConverter::ONE_ZERO);
    // Always decimal, though a file may give it in hexadecimal.
    config.set("CentralId", centralId);
    return config.getXmlElement();
}
