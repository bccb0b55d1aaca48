#pragma once

#include <string>

#include "vorn/core/Pointer.h"
#include "zelservice/catalogues/ProtocolType.h"

// An accessory decoder protocol and its limits, looked up from its id ("M" or "D"). Immutable.
class DecoderProtocol {
public:
    // Throws ZelException 27 for an id that is not in the catalogue (compared exactly, nothing trimmed).
    explicit DecoderProtocol(std::string id);

    std::string getId() const { return id; }
    ProtocolType getType() const { return type; }
    unsigned int getMaxAddress() const { return maxAddress; }
    unsigned char getMaxPort() const { return maxPort; }

    // The whole catalogue in its fixed order, as new objects on every call.
    static vorn::Pointer<vorn::Pointer<DecoderProtocol>> getAllProtocols();

private:
    std::string id;
    ProtocolType type;
    unsigned int maxAddress;
    unsigned char maxPort;
};
