#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "vandrelinstaller/core/DeviceSetup.h"
#include "vandrelinstaller/linux/RegistryStore.h"

namespace vandrel_installer {

// Device installation on the registry directory of the installation. A device information set is a
// snapshot of the registered devices of its class: a removal does not shift it, and an element made
// in it reaches the registry only when it is registered. Failures carry errno values: EBADF for an
// unknown set, EINVAL for an unknown element or a bad argument, ENODATA past the end of a list or for
// a device without hardware ids, ERANGE for a buffer too small, ENODEV for a device that is not (or
// no longer) registered; reading the INF file and the registry give their own codes.
class RegistryDeviceSetup : public DeviceSetup {
public:
    explicit RegistryDeviceSetup(const std::string& stateDirectory);

    CallResult getClassDevs(const std::string& classGuid, DeviceInfoSet& set) override;
    CallResult createDeviceInfo(DeviceInfoSet set, const std::string& deviceName,
                                const std::string& classGuid, const std::string& description,
                                DeviceInfo& device) override;
    CallResult setHardwareIdProperty(DeviceInfoSet set, DeviceInfo device,
                                     const std::string& multiString) override;
    CallResult getHardwareIdProperty(DeviceInfoSet set, DeviceInfo device, std::vector<char>* buffer,
                                     std::uint32_t& requiredSize) override;
    CallResult callClassInstaller(std::uint32_t difCode, DeviceInfoSet set, DeviceInfo device) override;
    CallResult enumDeviceInfo(DeviceInfoSet set, std::uint32_t index, DeviceInfo& device) override;
    CallResult destroyDeviceInfoList(DeviceInfoSet set) override;
    CallResult getDeviceInstallParams(DeviceInfoSet set, DeviceInfo device,
                                      DeviceInstallParams& params) override;
    CallResult setDeviceInstallParams(DeviceInfoSet set, DeviceInfo device,
                                      const DeviceInstallParams& params) override;
    CallResult buildDriverInfoList(DeviceInfoSet set, DeviceInfo device) override;
    CallResult enumDriverInfo(DeviceInfoSet set, DeviceInfo device, std::uint32_t index,
                              DriverInfo& driver) override;
    CallResult setSelectedDriver(DeviceInfoSet set, DeviceInfo device, const DriverInfo& driver) override;
    CallResult destroyDriverInfoList(DeviceInfoSet set, DeviceInfo device) override;

private:
    struct Element {
        std::string deviceName;
        std::string fileName; // empty until registered
        vandrel_registry::DeviceRecord record;
        bool registered = false;
        bool removed = false;
        DeviceInstallParams params;
        bool driverListBuilt = false;
        std::vector<DriverInfo> drivers;
        bool driverSelected = false;
        DriverInfo selectedDriver;
    };

    // The element, or null with code set.
    Element* find(DeviceInfoSet set, DeviceInfo device, std::uint32_t& code);
    CallResult registerDevice(Element& element);
    CallResult removeDevice(Element& element);
    CallResult installDevice(Element& element);

    RegistryStore store;
    std::map<std::uint64_t, std::vector<Element>> sets;
    std::uint64_t nextHandle = 1;
};

} // namespace vandrel_installer
