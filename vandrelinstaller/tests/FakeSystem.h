#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "vandrelinstaller/core/DeviceSetup.h"
#include "vandrelinstaller/core/DriverPackages.h"
#include "vandrelinstaller/core/SystemInfo.h"

namespace vandrel_installer {
namespace testing {

// The calls of the system that a test can make fail.
enum class Call {
    GetClassDevs,
    CreateDeviceInfo,
    SetHardwareIdProperty,
    GetHardwareIdProperty,
    CallClassInstaller,
    EnumDeviceInfo,
    DestroyDeviceInfoList,
    GetDeviceInstallParams,
    SetDeviceInstallParams,
    BuildDriverInfoList,
    EnumDriverInfo,
    SetSelectedDriver,
    DestroyDriverInfoList,
    DriverPackageInstall,
};

// A system in memory with Windows' answers: its version and workstation version as a test sets them,
// present devices seeded by the test, and any call made to fail at its n-th use with a given code.
// It keeps count of the device information sets and driver lists left open.
class FakeSystem : public SystemInfo, public DeviceSetup, public DriverPackages {
public:
    // The codes Windows answers with.
    static constexpr std::uint32_t invalidHandle = 6;
    static constexpr std::uint32_t invalidData = 13;
    static constexpr std::uint32_t insufficientBuffer = 122;
    static constexpr std::uint32_t noMoreItems = 259;
    static constexpr std::uint32_t noSuchDevinst = 0xE000020B;

    struct Device {
        std::string classGuid;
        std::vector<std::string> hardwareIds;
        bool present = false;
        std::string inf; // the installed driver's INF file
    };

    WindowsVersion version{10, 0};
    // None: the workstation call fails.
    std::optional<std::uint32_t> workstationMajor = 10u;
    std::map<std::uint32_t, std::string> errorTexts;
    std::vector<Device> devices;
    // "Name" or "Name(code)" of each call in order.
    std::vector<std::string> calls;

    // A present device, of the class Ports unless another is given.
    void addDevice(const std::vector<std::string>& hardwareIds, const std::string& classGuid = "");
    // The call fails at its use-th use from now on (1 is the next) with code.
    void failAt(Call call, int use, std::uint32_t code);

    int countCalls(const std::string& name) const;
    std::size_t getOpenSets() const { return sets.size(); }
    std::size_t getOpenDriverLists() const { return driverLists.size(); }
    // The present devices that carry the port's hardware id, in any case and at any place.
    std::vector<Device> getPortDevices() const;

    WindowsVersion getVersion() const override { return version; }
    std::optional<std::uint32_t> getWorkstationMajorVersion() const override { return workstationMajor; }
    std::string getErrorText(std::uint32_t code) const override;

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

    std::uint32_t install(const std::string& infPath, std::uint32_t flags) override;

private:
    struct Element {
        std::size_t device; // index into devices
        DeviceInstallParams params;
        std::optional<DriverInfo> selected;
    };

    // Logs the call; true with result set when it is to fail now.
    bool injected(Call call, const std::string& name, CallResult& result);
    // The element, or null with result set to the failure.
    Element* find(DeviceInfoSet set, DeviceInfo device, CallResult& result);

    std::map<Call, std::pair<int, std::uint32_t>> faults;
    std::map<Call, int> uses;
    std::map<std::uint64_t, std::vector<Element>> sets;
    std::set<std::pair<std::uint64_t, std::uint32_t>> driverLists;
    std::uint64_t nextSet = 1;
};

} // namespace testing
} // namespace vandrel_installer
