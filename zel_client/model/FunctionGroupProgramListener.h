#pragma once

#include <cstdint>

#include "vorn/core/Pointer.h"
#include "zel_client/model/ProgramMode.h"

namespace zel_client {

// What a program hears of a system's programming track and decoder finder.
class FunctionGroupProgramListener {
public:
    // A short circuit on the programming track began (true) or ended (false).
    virtual void notifyProgramShortCircuit(bool on) = 0;
    // The service reported a new programming mode; the group's kept mode object itself.
    virtual void notifyProgramModeChanged(vorn::Pointer<ProgramMode> mode) = 0;
    // The decoder finder's request for this decoder id has been answered.
    virtual void notifyFinderProgress(uint32_t uid) = 0;

    virtual ~FunctionGroupProgramListener() = default;
};

} // namespace zel_client
