#pragma once

#include <cstdint>
#include <string>

#include "vorn/core/Pointer.h"
#include "vorn/xml/XmlElement.h"
#include "zel_client/model/DecoderProtocol.h"
#include "zel_client/model/FunctionGroup.h"
#include "zel_client/model/ObjectCache.h"
#include "zel_client/model/ProtocolTable.h"
#include "zel_client/model/SwitchDecoder.h"

namespace zel_client {

// The accessory decoders of a digital system: the system's accessory protocols with the service's
// default, one decoder per address and protocol in a cache that only grows, and the routing of
// Decoder events and restarts to the cached decoders. A decoder's key is its address followed by the
// whole protocol id ("5M"); keys compare as text, so "10M" comes before "5M".
//
// Threads: the protocol table and the cache each have a lock. The cache's lock is held while a new
// decoder asks for its state, so an event for it that arrives meanwhile waits and then reaches it.
// A restart calls the decoders on a copy of the cache, without the lock.
class FunctionGroupSwitch : public FunctionGroup {
public:
    // Reads the protocols of the FunctionGroup element named "switch"; a bad element leaves the
    // constructor.
    FunctionGroupSwitch(vorn::Pointer<DigitalSystem> digitalSystem,
                        vorn::Pointer<vorn::XmlElement> groupElement);
    ~FunctionGroupSwitch() override;

    // Reads the protocols again from a new description; the cache stays.
    void parse(vorn::Pointer<vorn::XmlElement> groupElement);
    // Rebuilds the protocol table from the DecoderProtocol children (a later id replaces an earlier
    // one) and marks the DefaultProtocol, if the element names one: ZelInvalidProtocolException when
    // it names none of them. Decoders keep the protocol objects they were made with.
    void parseProtocols(vorn::Pointer<vorn::XmlElement> groupElement);

    // All protocols in ascending id order.
    vorn::Pointer<vorn::Pointer<DecoderProtocol>> getDecoderProtocols();
    // ZelInvalidProtocolException for an id the system does not offer.
    vorn::Pointer<DecoderProtocol> getDecoderProtocol(std::string id);
    // A copy of the default id; null while no description named one.
    vorn::Pointer<std::string> getDefaultDecoderProtocolId();

    // The cached decoder, made on first use (it asks for its state and is cached only when that
    // succeeds). ZelInvalidAddressException for address 0 or above the protocol's highest address.
    vorn::Pointer<SwitchDecoder> getSwitchDecoder(vorn::Pointer<DecoderProtocol> protocol, uint32_t address);
    // The cached decoder of a key, null when there is none; sends nothing.
    vorn::Pointer<SwitchDecoder> findSwitchDecoder(std::string key);
    static std::string createDecoderKey(vorn::Pointer<DecoderProtocol> protocol, uint32_t address);

    // A Decoder event: reaches the cached decoder; one nobody asked for is passed over.
    void notifyDecoderEvent(vorn::Pointer<vorn::XmlElement> decoderElement);
    // The system has restarted: every cached decoder asks for its state again, in key order; the first
    // failure other than an error answer ends the walk.
    void notifyRestart();

private:
    ProtocolTable<DecoderProtocol> protocols;
    ObjectCache<SwitchDecoder> decoders;
};

} // namespace zel_client
