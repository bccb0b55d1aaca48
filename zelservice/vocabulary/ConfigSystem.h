#pragma once

#include "zelservice/systems/DigitalSystem.h"
#include "zelservice/vocabulary/ConfigNode.h"

// The configuration of one digital system. Its kind is fixed by the concrete class; the element it
// writes carries no attributes, since ConfigSystems adds the system's Id to it.
class ConfigSystem : public ConfigNode {
public:
    explicit ConfigSystem(DigitalSystem::SystemType type);
    ~ConfigSystem() override;

    // Never changes, so it needs no lock.
    DigitalSystem::SystemType getSystemType() const { return systemType; }

private:
    const DigitalSystem::SystemType systemType;
};
