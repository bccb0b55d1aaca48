/*
 * Keeps a process-wide table from device names to shared backends, guarded by one mutex, so that
 * add, remove and find may run from any thread.
 */
#include "vorn/device/DeviceRegistry.h"

#include <map>
#include <mutex>
#include <utility>

namespace vorn {

namespace {

struct Devices {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<DeviceBackend>> byName;
};

// Made on first use, so a registration from another module's start-up code finds the table already
// built.
Devices& devices() {
    static Devices instance;
    return instance;
}

} // namespace

void DeviceRegistry::add(const std::string& name, std::shared_ptr<DeviceBackend> backend) {
    Devices& d = devices();
    std::lock_guard<std::mutex> lock(d.mutex);
    d.byName[name] = std::move(backend);
}

void DeviceRegistry::remove(const std::string& name) {
    Devices& d = devices();
    std::lock_guard<std::mutex> lock(d.mutex);
    d.byName.erase(name);
}

std::shared_ptr<DeviceBackend> DeviceRegistry::find(const std::string& name) {
    Devices& d = devices();
    std::lock_guard<std::mutex> lock(d.mutex);
    auto it = d.byName.find(name);
    // The returned copy shares ownership, so the backend stays alive for the caller even if it is
    // removed afterwards.
    return it == d.byName.end() ? nullptr : it->second;
}

} // namespace vorn
