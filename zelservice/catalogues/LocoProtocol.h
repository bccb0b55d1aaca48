#pragma once

#include <string>

#include "vorn/core/Pointer.h"
#include "zelservice/catalogues/ProtocolType.h"

// A locomotive protocol and its limits, looked up from its id ("M1" to "M5", "D0" to "D4", "X0").
// Immutable; every user builds its own objects, so protocols are compared by id, never by object.
class LocoProtocol {
public:
    // Throws ZelException 27 for an id that is not in the catalogue (compared exactly, nothing trimmed).
    explicit LocoProtocol(std::string id);

    std::string getId() const { return id; }
    ProtocolType getType() const { return type; }
    unsigned int getVersion() const { return version; }
    unsigned int getMaxAddress() const { return maxAddress; }
    unsigned int getMaxSpeedStep() const { return maxSpeedStep; }
    unsigned int getMaxFunctions() const { return maxFunctions; }
    bool isAbsoluteDirection() const { return absoluteDirection; }

    // The whole catalogue in its fixed order, as new objects on every call.
    static vorn::Pointer<vorn::Pointer<LocoProtocol>> getAllProtocols();

private:
    std::string id;
    ProtocolType type;
    unsigned int version;
    unsigned int maxAddress;
    unsigned int maxSpeedStep;
    unsigned int maxFunctions;
    bool absoluteDirection;
};
