#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <shared_mutex>

#include "vorn/core/Pointer.h"
#include "vorn/xml/XmlElement.h"
#include "zelservice/vocabulary/ConfigNode.h"
#include "zelservice/vocabulary/ConfigSystem.h"

// The Systems element: the digital systems of the service by id. Entries are never removed or
// replaced: the running systems hold them and see every later update.
class ConfigSystems : public ConfigNode {
public:
    using SystemMap = std::map<uint32_t, vorn::Pointer<ConfigSystem>>;

    ConfigSystems();
    ~ConfigSystems() override;

    // A copy of the map, ascending by id; the entries themselves are shared.
    SystemMap getConfigSystems() const { return copyOf(systems); }

protected:
    // Merges the children into the map; an existing id reads the child whatever its name.
    void read(vorn::Pointer<vorn::XmlElement> element) override;
    vorn::Pointer<vorn::XmlElement> write() override;
    void shareLock(const std::shared_ptr<std::shared_mutex>& treeLock) override;

private:
    SystemMap systems;
};
