/*
 * Holds one Velmora station's settings together with a nested Protocols node, and moves them to
 * and from the Velmora element. The nested node guards itself first with this system's own lock.
 * Through shareLock it takes the tree's lock once ConfigSystems adopts this system.
 */
#include "zelservice/vocabulary/ConfigVelmora.h"

#include "vorn/text/DataConverter.h"
#include "vorn/xml/XmlConfig.h"

// Defaults: port 1, a short-circuit delay of 20, M2 for locomotives and M for decoders, and both
// switches off.
ConfigVelmora::ConfigVelmora()
    : ConfigSystem(VELMORA), enabled(false), port(1), shortCircuitDelay(20), defaultLocoProtocol("M2"),
      defaultDecoderProtocol("M"), saveDecoderStates(false) {
    adopt(protocols);
}

ConfigVelmora::~ConfigVelmora() = default;

void ConfigVelmora::read(vorn::Pointer<vorn::XmlElement> element) {
    vorn::XmlConfig config(element);
    config.update("Enabled", enabled);
    config.update("Port", port);
    config.update("ShortCircuitDelay", shortCircuitDelay);
    config.update("DefaultLocoProtocol", defaultLocoProtocol);
    config.update("DefaultDecoderProtocol", defaultDecoderProtocol);
    config.update("SaveDecoderStates", saveDecoderStates);
    // Protocols is read after the plain values; without that child element the protocols keep what
    // they hold.
    readChild(element, "Protocols", protocols);
}

vorn::Pointer<vorn::XmlElement> ConfigVelmora::write() {
    vorn::XmlConfig config("Velmora");
    config.set("Enabled", enabled, vorn::DataConverter::ONE_ZERO);
    config.set("Port", port);
    config.set("ShortCircuitDelay", shortCircuitDelay);
    config.set("DefaultLocoProtocol", defaultLocoProtocol);
    config.set("DefaultDecoderProtocol", defaultDecoderProtocol);
    config.set("SaveDecoderStates", saveDecoderStates, vorn::DataConverter::ONE_ZERO);
    writeChild(config, protocols);
    return config.getXmlElement();
}

// The lock must be passed on here, or the protocols would keep guarding themselves with the old
// one.
void ConfigVelmora::shareLock(const std::shared_ptr<std::shared_mutex>& treeLock) {
    ConfigNode::shareLock(treeLock);
    adopt(protocols);
}
