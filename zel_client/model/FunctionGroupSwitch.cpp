/*
 * Hands out one SwitchDecoder per protocol and address and routes Decoder events and restarts to
 * them. Protocols sit in a ProtocolTable that parse rebuilds. Decoders sit in an ObjectCache keyed
 * by createDecoderKey and filled only by getSwitchDecoder, so events and restarts reach only
 * decoders someone asked for.
 */
#include "zel_client/model/FunctionGroupSwitch.h"

#include "vorn/text/DataConverter.h"
#include "zel_client/errors/ZelInvalidAddressException.h"
#include "zel_client/model/DecoderProtocol.h"
#include "zel_client/model/SwitchDecoder.h"
#include "zel_client/model/ZelXmlReader.h"

namespace zel_client {

using vorn::Pointer;
using vorn::XmlElement;

FunctionGroupSwitch::FunctionGroupSwitch(Pointer<DigitalSystem> digitalSystem,
                                         Pointer<XmlElement> groupElement)
    : FunctionGroup(digitalSystem) {
    parseProtocols(groupElement);
}

FunctionGroupSwitch::~FunctionGroupSwitch() = default;

// ---- protocols ----

void FunctionGroupSwitch::parse(Pointer<XmlElement> groupElement) {
    parseProtocols(groupElement);
}

void FunctionGroupSwitch::parseProtocols(Pointer<XmlElement> groupElement) {
    protocols.parse(groupElement, "DecoderProtocol");
}

Pointer<Pointer<DecoderProtocol>> FunctionGroupSwitch::getDecoderProtocols() {
    return protocols.getAll();
}

Pointer<DecoderProtocol> FunctionGroupSwitch::getDecoderProtocol(std::string id) {
    return protocols.get(id);
}

Pointer<std::string> FunctionGroupSwitch::getDefaultDecoderProtocolId() {
    return protocols.getDefaultId();
}

// ---- decoders ----

std::string FunctionGroupSwitch::createDecoderKey(Pointer<DecoderProtocol> protocol, uint32_t address) {
    return vorn::DataConverter::toStr(address) + protocol->getId();
}

Pointer<SwitchDecoder> FunctionGroupSwitch::getSwitchDecoder(Pointer<DecoderProtocol> protocol,
                                                             uint32_t address) {
    // Checked before the cache is touched, so a bad address never makes a decoder; with a highest
    // address of 2048, 2048 passes and 2049 throws.
    if (address == 0 || address > protocol->getMaxAddress()) {
        throw ZelInvalidAddressException(address);
    }
    return decoders.obtain(createDecoderKey(protocol, address), [&] {
        return vorn::DynamicPointer<SwitchDecoder>(
            new SwitchDecoder(vorn::StaticPointer<FunctionGroupSwitch>(this), protocol, address));
    });
}

Pointer<SwitchDecoder> FunctionGroupSwitch::findSwitchDecoder(std::string key) {
    return decoders.find(key);
}

// ---- events ----

void FunctionGroupSwitch::notifyDecoderEvent(Pointer<XmlElement> decoderElement) {
    Pointer<DecoderProtocol> protocol =
        getDecoderProtocol(ZelXmlReader::requireAttribute(decoderElement, "Protocol"));
    const uint32_t address =
        vorn::DataConverter::toUnsignedInt(ZelXmlReader::requireAttribute(decoderElement, "Address"));
    // Waits while a decoder is being made.
    Pointer<SwitchDecoder> decoder = findSwitchDecoder(createDecoderKey(protocol, address));
    // Null when nobody asked for this decoder: the event is dropped and nothing is made.
    if (!decoder.isNull()) {
        decoder->notifyDecoderEvent(decoderElement);
    }
}

void FunctionGroupSwitch::notifyRestart() {
    // A decoder made during the walk is not in the copy; it asked for its state when it was made.
    for (const Pointer<SwitchDecoder>& decoder : decoders.all()) {
        decoder->notifyRestart();
    }
}

} // namespace zel_client
