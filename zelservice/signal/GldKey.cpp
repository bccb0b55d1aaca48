#include "zelservice/signal/GldKey.h"

GldKey::GldKey(unsigned int locoAddress, ProtocolType protocolType)
    : address(locoAddress), type(protocolType) {}

bool GldKey::operator<(const GldKey& other) const {
    if (address != other.address) {
        return address < other.address;
    }
    return static_cast<uint32_t>(type) < static_cast<uint32_t>(other.type);
}
