/*
 * Pairs a protocol table, rebuilt from each control description, with a cache of decoders keyed by
 * address and protocol family. getLocoDecoder and notifyLocoEvent both build the key with
 * createDecoderKey, so an event reaches the decoder a program asked for. The commands for all and
 * restarts walk a snapshot of the cache and call each decoder in turn.
 */
#include "zel_client/model/FunctionGroupControl.h"

#include "vorn/text/DataConverter.h"
#include "zel_client/errors/ZelInvalidAddressException.h"
#include "zel_client/model/LocoDecoder.h"
#include "zel_client/model/LocoProtocol.h"
#include "zel_client/model/ZelXmlReader.h"

namespace zel_client {

using vorn::Pointer;
using vorn::XmlElement;

FunctionGroupControl::FunctionGroupControl(Pointer<DigitalSystem> digitalSystem, Pointer<XmlElement> element)
    : FunctionGroup(digitalSystem), haltModus(false) {
    parseProtocols(element);
}

FunctionGroupControl::~FunctionGroupControl() = default;

// ---- protocols ----

void FunctionGroupControl::parse(Pointer<XmlElement> element) {
    parseProtocols(element);
}

void FunctionGroupControl::parseProtocols(Pointer<XmlElement> element) {
    protocols.parse(element, "LocoProtocol");
}

Pointer<LocoProtocol> FunctionGroupControl::getLocoProtocol(std::string id) {
    return protocols.get(id);
}

Pointer<Pointer<LocoProtocol>> FunctionGroupControl::getLocoProtocols() {
    return protocols.getAll();
}

Pointer<std::string> FunctionGroupControl::getDefaultLocoProtocolId() {
    return protocols.getDefaultId();
}

// ---- decoders ----

std::string FunctionGroupControl::createDecoderKey(Pointer<LocoProtocol> protocol, uint32_t address) {
    // For address 12 and protocol id "DCC28" this gives "12D"; ids sharing a first character share
    // one decoder, and an empty id adds nothing, leaving just the address.
    return vorn::DataConverter::toStr(address) + protocol->getId().substr(0, 1);
}

Pointer<LocoDecoder> FunctionGroupControl::getLocoDecoder(Pointer<LocoProtocol> protocol, uint32_t address,
                                                          bool multiProtocol) {
    // Checked before the cache is touched, so an invalid address never makes or finds a decoder;
    // with a highest address of 80, 81 is refused and 80 accepted.
    if (address == 0 || address > protocol->getMaxAddress()) {
        throw ZelInvalidAddressException(address);
    }
    Pointer<LocoDecoder> decoder = decoders.obtain(createDecoderKey(protocol, address), [&] {
        return vorn::DynamicPointer<LocoDecoder>(new LocoDecoder(
            vorn::StaticPointer<FunctionGroupControl>(this), protocol, address, multiProtocol));
    });
    // Outside the cache's lock: the switch tells the decoder's listeners.
    if (decoder->getProtocol()->getId() != protocol->getId()) {
        decoder->setProtocol(protocol);
    }
    return decoder;
}

Pointer<LocoDecoder> FunctionGroupControl::findLocoDecoder(std::string key) {
    return decoders.find(key);
}

// ---- commands for all ----

bool FunctionGroupControl::isHaltModus() {
    return haltModus;
}

void FunctionGroupControl::setHaltModus(bool halt) {
    if (halt) {
        stopAllLoco();
    }
    haltModus = halt;
}

void FunctionGroupControl::stopAllLoco() {
    // A decoder cached after the snapshot is taken is not stopped.
    for (const Pointer<LocoDecoder>& decoder : decoders.all()) {
        decoder->setSpeedStep(0);
    }
}

void FunctionGroupControl::setEmergencyStop(bool on) {
    for (const Pointer<LocoDecoder>& decoder : decoders.all()) {
        decoder->setEmergencyStop(on);
    }
}

// ---- events ----

void FunctionGroupControl::notifyLocoEvent(Pointer<XmlElement> loco) {
    // A protocol id the table does not hold throws ZelInvalidProtocolException out of the event,
    // before any decoder is looked up.
    Pointer<LocoProtocol> protocol = getLocoProtocol(ZelXmlReader::requireAttribute(loco, "Protocol"));
    const uint32_t address =
        vorn::DataConverter::toUnsignedInt(ZelXmlReader::requireAttribute(loco, "Address"));
    // Waits while a decoder is being made.
    Pointer<LocoDecoder> decoder = findLocoDecoder(createDecoderKey(protocol, address));
    if (decoder.isNull()) {
        return;
    }
    // An event in "MM2" for a decoder made with "MM1" has the same key "3M", so the decoder is
    // switched before it reads the event.
    if (decoder->getProtocol()->getId() != protocol->getId()) {
        decoder->setProtocol(protocol);
    }
    decoder->notifyLocoEvent(loco);
}

void FunctionGroupControl::notifyRestart() {
    // A decoder that throws ends the walk, so the ones after it in key order do not ask for their
    // state.
    for (const Pointer<LocoDecoder>& decoder : decoders.all()) {
        decoder->notifyRestart();
    }
}

} // namespace zel_client
