/*
 * Reads and writes a Velmora command station's configuration element. parseXml resets the
 * station's own fields and reads its children over them. It then passes the Protocols child, or
 * null, to the held protocols object, which resets itself and reads from it. toXml writes the same
 * fields in the same order and appends that object's own element.
 */
#include "zel_client/config/CfgVelmora.h"

#include "vorn/core/Exception.h"

namespace zel_client {

CfgVelmora::CfgVelmora(vorn::Pointer<vorn::XmlElement> element)
    : enabled(false), port(1), shortCircuitDelay(20), saveDecoderStates(false) {
    parseXml(element);
}

CfgVelmora::~CfgVelmora() = default;

void CfgVelmora::parseXml(vorn::Pointer<vorn::XmlElement> element) {
    if (element.isNull()) {
        throw vorn::NullPointerException();
    }
    // Defaults are set again here, not only in the constructor, so reparsing does not keep old
    // values; the two protocol strings get their defaults only here.
    enabled = false;
    port = 1;
    shortCircuitDelay = 20;
    defaultLocoProtocol = "M2";
    defaultDecoderProtocol = "M";
    saveDecoderStates = false;
    readBool(element, "Enabled", enabled);
    readUnsigned(element, "Port", port);
    readUnsigned(element, "ShortCircuitDelay", shortCircuitDelay);
    readText(element, "DefaultLocoProtocol", defaultLocoProtocol);
    readText(element, "DefaultDecoderProtocol", defaultDecoderProtocol);
    readBool(element, "SaveDecoderStates", saveDecoderStates);
    protocols.parseXml(element->getElement("Protocols"));
}

vorn::Pointer<vorn::XmlElement> CfgVelmora::toXml() {
    vorn::Pointer<vorn::XmlElement> element = newElement("Velmora");
    writeBool(element, "Enabled", enabled);
    writeUnsigned(element, "Port", port);
    writeUnsigned(element, "ShortCircuitDelay", shortCircuitDelay);
    writeText(element, "DefaultLocoProtocol", defaultLocoProtocol);
    writeText(element, "DefaultDecoderProtocol", defaultDecoderProtocol);
    writeBool(element, "SaveDecoderStates", saveDecoderStates);
    element->addElement(protocols.toXml());
    return element;
}

} // namespace zel_client
