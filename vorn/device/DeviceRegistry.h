#pragma once

#include "vorn/device/DeviceBackend.h"

#include <memory>
#include <string>

namespace vorn {

// The devices of this process by name: a port that opens a device looks here first, before it
// looks for a device server's socket. Tests put their stand-in devices here.
class DeviceRegistry {
public:
    // Registers backend under name (a device name such as "ZelUsb3"), replacing an earlier one.
    static void add(const std::string& name, std::shared_ptr<DeviceBackend> backend);
    static void remove(const std::string& name);
    // Null when no device of that name is registered.
    static std::shared_ptr<DeviceBackend> find(const std::string& name);
};

} // namespace vorn
