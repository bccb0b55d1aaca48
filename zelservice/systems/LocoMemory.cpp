/*
 * Keeps one LocoDto per protocol type and address, in a map keyed by makeKey. getLoco returns the
 * stored entry when its protocol version matches. Otherwise it drops the entry and, only if create
 * is set, stores and returns a new one.
 */
#include "zelservice/systems/LocoMemory.h"

#include "vorn/text/DataConverter.h"
#include "zelservice/vocabulary/LocoDto.h"

vorn::Logger LocoMemory::logger = vorn::Logger::getInstance(vorn::Logger::OFF, "LocoMemory");

vorn::Pointer<LocoDto> LocoMemory::getLoco(unsigned int address, vorn::Pointer<LocoProtocol> protocol,
                                           bool create) {
    std::string key = makeKey(address, *protocol);
    std::map<std::string, vorn::Pointer<LocoDto>>::iterator found = locos.find(key);
    if (found != locos.end()) {
        // Suppose D1 is stored and D3 is asked for. Both are type 1, so the old D1 state is erased
        // even when create is false.
        if (found->second->getProtocol()->getVersion() == protocol->getVersion()) {
            return found->second;
        }
        locos.erase(found);
    }
    if (!create) {
        return vorn::Pointer<LocoDto>();
    }
    vorn::Pointer<LocoDto> loco = vorn::DynamicPointer<LocoDto>(new LocoDto(address, protocol));
    locos[key] = loco;
    return loco;
}

void LocoMemory::clear() {
    locos.clear();
}

std::string LocoMemory::makeKey(unsigned int address, const LocoProtocol& protocol) {
    return vorn::DataConverter::toStr(static_cast<unsigned int>(protocol.getType())) +
           vorn::DataConverter::toStr(address);
}
