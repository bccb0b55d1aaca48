#pragma once

#include <string>
#include <vector>

#include "vandrelinstaller/registry/VandrelRegistry.h"

namespace vandrel_installer {

// Writes the registry of the virtual serial port's device: one file per device in the registry
// directory. Several installers may run at once without a lock: a device's id is claimed by
// creating its file exclusively, and every record is written to a temporary file, flushed to disk
// and renamed into place, so a reader sees a file empty (claimed) or whole. Operations return 0 or
// the system's error code.
class RegistryStore {
public:
    explicit RegistryStore(std::string stateDirectory);

    int read(std::vector<vandrel_registry::StoredDevice>& devices) const;

    // Claims the first free instance id "ROOT\<deviceName>\<nnnn>", sets it in record and writes the
    // record; fileName names its file. Creates the registry directory when needed.
    int add(const std::string& deviceName, vandrel_registry::DeviceRecord& record, std::string& fileName);
    // Replaces the record of a device that is still registered; ENOENT when its file is gone, so
    // that a device removed meanwhile does not come back.
    int replace(const std::string& fileName, const vandrel_registry::DeviceRecord& record);
    // Removes a device; a device already gone is no failure.
    int remove(const std::string& fileName);

private:
    std::string pathOf(const std::string& fileName) const;
    int writeTemporary(const std::string& fileName, const vandrel_registry::DeviceRecord& record,
                       std::string& temporary) const;
    void syncDirectory() const;

    vandrel_registry::VandrelRegistry registry;
    std::string directory;
};

} // namespace vandrel_installer
