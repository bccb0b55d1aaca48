#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "vorn/core/Pointer.h"
#include "vorn/xml/XmlElement.h"
#include "zel_client/model/FunctionGroup.h"
#include "zel_client/model/LocoDecoder.h"
#include "zel_client/model/LocoProtocol.h"
#include "zel_client/model/ObjectCache.h"
#include "zel_client/model/ProtocolTable.h"

namespace zel_client {

// The locomotives of a digital system: the system's locomotive protocols with the service's default,
// one decoder per locomotive in a cache that only grows, the routing of Loco events and restarts to
// the cached decoders, and the commands for all of them (stop all, emergency stop, halt mode).
//
// A decoder's key is its address followed by the first character of its protocol id ("3M"): one
// decoder stands for a locomotive address in a protocol family, and switches its protocol when the
// locomotive is asked for or reported in another version of the family. Keys compare as text, so
// "10M" comes before "5M".
//
// Threads: the protocol table and the cache each have a lock. The cache's lock is held while a new
// decoder asks for its state, so an event for it that arrives meanwhile waits and then reaches it.
// Walks over the cache call the decoders on a copy, without the lock; no lock of the group is held
// while a listener runs.
class FunctionGroupControl : public FunctionGroup {
public:
    // Reads the protocols of the FunctionGroup element named "control"; a bad element leaves the
    // constructor. Halt mode starts off.
    FunctionGroupControl(vorn::Pointer<DigitalSystem> digitalSystem, vorn::Pointer<vorn::XmlElement> element);
    ~FunctionGroupControl() override;

    // Reads the protocols again from a new description; the cache and halt mode stay.
    void parse(vorn::Pointer<vorn::XmlElement> element);
    // Rebuilds the protocol table from the LocoProtocol children (a later id replaces an earlier one)
    // and marks the DefaultProtocol, if the element names one: ZelInvalidProtocolException when it
    // names none of them. Decoders keep the protocol objects they were made with.
    void parseProtocols(vorn::Pointer<vorn::XmlElement> element);

    // ZelInvalidProtocolException for an id the system does not offer.
    vorn::Pointer<LocoProtocol> getLocoProtocol(std::string id);
    // All protocols in ascending id order.
    vorn::Pointer<vorn::Pointer<LocoProtocol>> getLocoProtocols();
    // A copy of the default id; null while no description named one.
    vorn::Pointer<std::string> getDefaultLocoProtocolId();

    // The cached decoder of the locomotive, switched to the protocol when it has another id; a new one
    // asks for its state first and is cached only when that succeeds. ZelInvalidAddressException for
    // address 0 or above the protocol's highest address. multiProtocol counts only for a new decoder.
    vorn::Pointer<LocoDecoder> getLocoDecoder(vorn::Pointer<LocoProtocol> protocol, uint32_t address,
                                              bool multiProtocol);
    // The cached decoder of a key, null when there is none; sends nothing.
    vorn::Pointer<LocoDecoder> findLocoDecoder(std::string key);
    static std::string createDecoderKey(vorn::Pointer<LocoProtocol> protocol, uint32_t address);

    bool isHaltModus();
    // On: stops every cached locomotive as stopAllLoco, then refuses speed changes; a failing stop
    // leaves halt mode as it was. Off: speed changes are taken again; nothing is sent.
    void setHaltModus(bool halt);
    // Speed step 0 for every cached decoder in key order; the first failure ends the walk.
    void stopAllLoco();
    // The emergency stop for every cached decoder in key order; the first failure ends the walk.
    void setEmergencyStop(bool on);

    // A Loco event: reaches the cached decoder of its locomotive, switched to the event's protocol
    // first when it differs; a locomotive nobody asked for is passed over.
    void notifyLocoEvent(vorn::Pointer<vorn::XmlElement> loco);
    // The system has restarted: every cached decoder asks for its state again, in key order.
    void notifyRestart();

private:
    ProtocolTable<LocoProtocol> protocols;
    ObjectCache<LocoDecoder> decoders;
    std::atomic<bool> haltModus;
};

} // namespace zel_client
