#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "vorn/core/Pointer.h"
#include "zelservice/systems/DigitalSystem.h"
#include "zelservice/vocabulary/ConfigSystem.h"

// Which digital system the service makes for a configuration entry, by the entry's system type.
// The program's own table is standard(); tests make systems of their own.
class SystemMakers {
public:
    // A new, not yet started system for the entry (of the maker's type) and the system id.
    using Maker =
        std::function<vorn::Pointer<DigitalSystem>(vorn::Pointer<ConfigSystem> config, uint32_t systemId)>;

    // An empty table.
    SystemMakers();

    // The systems this program is built with.
    static SystemMakers standard();

    // Replaces the maker of that type.
    void enter(DigitalSystem::SystemType type, Maker maker);

    // The types that have a maker, in ascending order.
    std::vector<DigitalSystem::SystemType> getTypes() const;

    // ZelException 8 when no maker is entered for the entry's type; whatever the maker throws passes on.
    vorn::Pointer<DigitalSystem> make(vorn::Pointer<ConfigSystem> config, uint32_t systemId) const;

private:
    std::map<DigitalSystem::SystemType, Maker> makers;
};
