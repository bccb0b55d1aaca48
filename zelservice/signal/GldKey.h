#pragma once

#include <cstdint>

#include "zelservice/catalogues/ProtocolType.h"

// Where the refresh cycle keeps a locomotive: one entry per address and protocol family, ordered by
// address first.
class GldKey {
public:
    GldKey(unsigned int address, ProtocolType type);

    unsigned int getAddress() const { return address; }
    ProtocolType getType() const { return type; }

    bool operator<(const GldKey& other) const;
    bool operator==(const GldKey& other) const { return address == other.address && type == other.type; }

private:
    uint32_t address;
    ProtocolType type;
};
