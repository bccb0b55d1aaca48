#pragma once

#include "zelservice/catalogues/SystemType.h"
#include "zelservice/vocabulary/ConfigNode.h"

// The configuration of one digital system. Its kind is fixed by the concrete class; the element it
// writes carries no attributes, since ConfigSystems adds the system's Id to it.
class ConfigSystem : public ConfigNode {
public:
    explicit ConfigSystem(SystemType type);
    ~ConfigSystem() override;

    // Never changes, so it needs no lock.
    SystemType getSystemType() const { return systemType; }

private:
    const SystemType systemType;
};
