#include "zelservice/signal/GldKey.h"

GldKey::GldKey(unsigned int address, ProtocolType type) : address(address), type(type) {}

bool GldKey::operator<(const GldKey& other) const {
    if (address != other.address) {
        return address < other.address;
    }
    return static_cast<uint32_t>(type) < static_cast<uint32_t>(other.type);
}
