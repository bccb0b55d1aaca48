#pragma once

#include <string>

#include "vorn/core/Pointer.h"
#include "zelservice/catalogues/ProtocolType.h"

// A programming track protocol and its limits, looked up from its id ("M", "D" or "X"). Immutable.
class ProgramProtocol {
public:
    // Throws ZelException 27 for an id that is not in the catalogue (compared exactly, nothing trimmed).
    explicit ProgramProtocol(std::string id);

    std::string getId() const { return id; }
    ProtocolType getType() const { return type; }
    unsigned int getMaxAddress() const { return maxAddress; }
    unsigned int getMaxFunctions() const { return maxFunctions; }
    unsigned int getMaxCvRegister() const { return maxCvRegister; }
    unsigned int getMaxCvValue() const { return maxCvValue; }

    // The whole catalogue in its fixed order (D, M, X), as new objects on every call.
    static vorn::Pointer<vorn::Pointer<ProgramProtocol>> getAllProtocols();

private:
    std::string id;
    ProtocolType type;
    unsigned int maxAddress;
    unsigned int maxFunctions;
    unsigned int maxCvRegister;
    unsigned int maxCvValue;
};
