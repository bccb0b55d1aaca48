#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vandrel_installer {

// The outcome of one call: success, or a failure with the system's error code. A failure may carry
// code 0 when the system set none.
class CallResult {
public:
    static CallResult success() { return CallResult(false, 0); }
    static CallResult failure(std::uint32_t code) { return CallResult(true, code); }

    bool isFailure() const { return failed; }
    std::uint32_t getCode() const { return code; }

private:
    CallResult(bool hasFailed, std::uint32_t errorCode) : failed(hasFailed), code(errorCode) {}

    bool failed;
    std::uint32_t code;
};

// A device information set: the devices of a class present when it was made, plus the elements made
// in it since.
struct DeviceInfoSet {
    std::uint64_t handle = 0;
};

// One element of a device information set.
struct DeviceInfo {
    std::uint32_t member = 0;
};

// The installation parameters of a device element that the installer sets: the INF file to take the
// driver from.
struct DeviceInstallParams {
    std::string driverPath;
};

// One driver of a device element's driver list.
struct DriverInfo {
    std::string inf;
    std::string driverDate;
    std::string driverVersion;
};

// Class installer requests.
inline constexpr std::uint32_t difInstallDevice = 0x02;
inline constexpr std::uint32_t difRemove = 0x05;
inline constexpr std::uint32_t difRegisterDevice = 0x19;

// The device installation calls the installer makes. Each fails with the system's error code where
// the system call fails. The device information sets hold present devices only; the driver lists
// hold the compatible drivers of one element.
class DeviceSetup {
public:
    virtual ~DeviceSetup() = default;

    virtual CallResult getClassDevs(const std::string& classGuid, DeviceInfoSet& set) = 0;
    // A new element of the class in the set, with an instance id generated from deviceName when it is
    // registered.
    virtual CallResult createDeviceInfo(DeviceInfoSet set, const std::string& deviceName,
                                        const std::string& classGuid, const std::string& description,
                                        DeviceInfo& device) = 0;
    // The hardware ids as a multi-string: each id ended by a zero, the list ended by one more.
    virtual CallResult setHardwareIdProperty(DeviceInfoSet set, DeviceInfo device,
                                             const std::string& multiString) = 0;
    // requiredSize: the bytes of the multi-string. Without a buffer, or with one too small, the call
    // fails and only gives the size.
    virtual CallResult getHardwareIdProperty(DeviceInfoSet set, DeviceInfo device, std::vector<char>* buffer,
                                             std::uint32_t& requiredSize) = 0;
    virtual CallResult callClassInstaller(std::uint32_t difCode, DeviceInfoSet set, DeviceInfo device) = 0;
    // Fails past the last element.
    virtual CallResult enumDeviceInfo(DeviceInfoSet set, std::uint32_t index, DeviceInfo& device) = 0;
    virtual CallResult destroyDeviceInfoList(DeviceInfoSet set) = 0;

    virtual CallResult getDeviceInstallParams(DeviceInfoSet set, DeviceInfo device,
                                              DeviceInstallParams& params) = 0;
    virtual CallResult setDeviceInstallParams(DeviceInfoSet set, DeviceInfo device,
                                              const DeviceInstallParams& params) = 0;
    // The compatible drivers of the INF file named by the element's installation parameters.
    virtual CallResult buildDriverInfoList(DeviceInfoSet set, DeviceInfo device) = 0;
    // Fails past the last driver.
    virtual CallResult enumDriverInfo(DeviceInfoSet set, DeviceInfo device, std::uint32_t index,
                                      DriverInfo& driver) = 0;
    virtual CallResult setSelectedDriver(DeviceInfoSet set, DeviceInfo device, const DriverInfo& driver) = 0;
    virtual CallResult destroyDriverInfoList(DeviceInfoSet set, DeviceInfo device) = 0;
};

} // namespace vandrel_installer
