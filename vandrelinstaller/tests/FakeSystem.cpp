/*
 * In-memory DeviceSetup and DriverPackages for tests. devices holds the fake devices, and each set
 * handle maps to a snapshot of elements that point into devices by index. driverLists records
 * which set and element pairs have a built driver list. Every call goes through injected, which
 * logs its name in calls and can fail it on a use chosen with failAt. After creation, a device's
 * presence changes only through callClassInstaller, and its inf only through difInstallDevice and
 * install.
 */
#include "FakeSystem.h"

#include <algorithm>

#include "vandrelinstaller/core/Strings.h"
#include "vandrelinstaller/registry/PortDevice.h"

namespace vandrel_installer {
namespace testing {

namespace {

bool isPort(const std::string& hardwareId) {
    return toLower(hardwareId) == toLower(vandrel_registry::portHardwareId);
}

} // namespace

// An empty classGuid stands for the Ports class. Devices added here start present, unlike those
// from createDeviceInfo.
void FakeSystem::addDevice(const std::vector<std::string>& hardwareIds, const std::string& classGuid) {
    Device device;
    device.classGuid = classGuid.empty() ? vandrel_registry::portsClassGuid : classGuid;
    device.hardwareIds = hardwareIds;
    device.present = true;
    devices.push_back(device);
}

// Arms one failure, on the use-th call of that kind from now on. Example: failAt(c, 2, e) lets the
// next call pass (uses 1) and fails the one after (uses 2); later calls pass again, since uses
// moves past 2. A new failAt replaces the old one and restarts the count.
void FakeSystem::failAt(Call call, int use, std::uint32_t code) {
    faults[call] = {use, code};
    uses[call] = 0;
}

// Counts logged calls by exact name; class installer calls are logged as "CallClassInstaller("
// plus the code and ")".
int FakeSystem::countCalls(const std::string& name) const {
    return static_cast<int>(std::count(calls.begin(), calls.end(), name));
}

// Copies of the present devices that carry the port's hardware id in any case; the class is not
// checked.
std::vector<FakeSystem::Device> FakeSystem::getPortDevices() const {
    std::vector<Device> found;
    for (const Device& device : devices) {
        if (device.present && std::any_of(device.hardwareIds.begin(), device.hardwareIds.end(), isPort)) {
            found.push_back(device);
        }
    }
    return found;
}

std::string FakeSystem::getErrorText(std::uint32_t code) const {
    auto text = errorTexts.find(code);
    return text == errorTexts.end() ? std::string() : text->second;
}

// Always logs the name first, so even failed or faulted calls are counted. Returns true, with
// result set, when this use is the armed one.
bool FakeSystem::injected(Call call, const std::string& name, CallResult& result) {
    calls.push_back(name);
    auto fault = faults.find(call);
    if (fault != faults.end() && ++uses[call] == fault->second.first) {
        result = CallResult::failure(fault->second.second);
        return true;
    }
    return false;
}

// An unknown set handle and a member past the set's end both give invalidHandle.
FakeSystem::Element* FakeSystem::find(DeviceInfoSet set, DeviceInfo device, CallResult& result) {
    auto entry = sets.find(set.handle);
    if (entry == sets.end() || device.member >= entry->second.size()) {
        result = CallResult::failure(invalidHandle);
        return nullptr;
    }
    return &entry->second[device.member];
}

// The set is a snapshot of present devices whose class equals classGuid exactly, including case.
// Devices added or removed later do not change it. Handles come from nextSet and increase with
// each call.
CallResult FakeSystem::getClassDevs(const std::string& classGuid, DeviceInfoSet& set) {
    CallResult result = CallResult::success();
    if (injected(Call::GetClassDevs, "GetClassDevs", result)) {
        return result;
    }
    std::vector<Element> elements;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        if (devices[i].present && devices[i].classGuid == classGuid) {
            elements.push_back(Element{i, {}, std::nullopt});
        }
    }
    set.handle = nextSet++;
    sets[set.handle] = elements;
    return result;
}

// The name and description are ignored. The new device has no hardware ids and is not present
// until difRegisterDevice, and it is appended only to this set.
CallResult FakeSystem::createDeviceInfo(DeviceInfoSet set, const std::string&, const std::string& classGuid,
                                        const std::string&, DeviceInfo& device) {
    CallResult result = CallResult::success();
    if (injected(Call::CreateDeviceInfo, "CreateDeviceInfo", result)) {
        return result;
    }
    auto entry = sets.find(set.handle);
    if (entry == sets.end()) {
        return CallResult::failure(invalidHandle);
    }
    Device created;
    created.classGuid = classGuid;
    devices.push_back(created);
    entry->second.push_back(Element{devices.size() - 1, {}, std::nullopt});
    device.member = static_cast<std::uint32_t>(entry->second.size() - 1);
    return result;
}

CallResult FakeSystem::setHardwareIdProperty(DeviceInfoSet set, DeviceInfo device,
                                             const std::string& multiString) {
    CallResult result = CallResult::success();
    Element* element = find(set, device, result);
    // find runs before injected, so a call on a bad element is still logged and counted, and an
    // armed fault then wins over invalidHandle.
    if (injected(Call::SetHardwareIdProperty, "SetHardwareIdProperty", result) || element == nullptr) {
        return result;
    }
    std::vector<std::string>& ids = devices[element->device].hardwareIds;
    ids.clear();
    // Parses a zero-separated list that ends at an empty string: "A\0B\0\0" gives the ids A and B,
    // replacing any earlier ids.
    for (std::size_t start = 0; start < multiString.size() && multiString[start] != '\0';) {
        std::size_t zero = multiString.find('\0', start);
        ids.push_back(multiString.substr(start, zero - start));
        start = zero + 1;
    }
    return result;
}

CallResult FakeSystem::getHardwareIdProperty(DeviceInfoSet set, DeviceInfo device, std::vector<char>* buffer,
                                             std::uint32_t& requiredSize) {
    CallResult result = CallResult::success();
    Element* element = find(set, device, result);
    if (injected(Call::GetHardwareIdProperty, "GetHardwareIdProperty", result) || element == nullptr) {
        return result;
    }
    const std::vector<std::string>& ids = devices[element->device].hardwareIds;
    if (ids.empty()) {
        return CallResult::failure(invalidData);
    }
    // Builds the multi-string with a final extra zero. For the single id "VandrelNorvan" (13
    // characters), requiredSize is 13 + 1 + 1 = 15. requiredSize is set before the size check, so
    // a call with a null buffer reports the size and fails with insufficientBuffer.
    std::string multiString;
    for (const std::string& id : ids) {
        multiString += id + '\0';
    }
    multiString += '\0';
    requiredSize = static_cast<std::uint32_t>(multiString.size());
    if (buffer == nullptr || buffer->size() < multiString.size()) {
        return CallResult::failure(insufficientBuffer);
    }
    std::copy(multiString.begin(), multiString.end(), buffer->begin());
    return result;
}

CallResult FakeSystem::callClassInstaller(std::uint32_t difCode, DeviceInfoSet set, DeviceInfo device) {
    CallResult result = CallResult::success();
    Element* element = find(set, device, result);
    if (injected(Call::CallClassInstaller, "CallClassInstaller(" + std::to_string(difCode) + ")", result) ||
        element == nullptr) {
        return result;
    }
    Device& target = devices[element->device];
    // Register and remove only flip presence. Install needs a selected driver and copies that
    // driver's INF path to the device, else noSuchDevinst. Other DIF codes fail with invalidData.
    switch (difCode) {
    case difRegisterDevice:
        target.present = true;
        return result;
    case difRemove:
        target.present = false;
        return result;
    case difInstallDevice:
        if (!element->selected) {
            return CallResult::failure(noSuchDevinst);
        }
        target.inf = element->selected->inf;
        return result;
    default:
        return CallResult::failure(invalidData);
    }
}

CallResult FakeSystem::enumDeviceInfo(DeviceInfoSet set, std::uint32_t index, DeviceInfo& device) {
    CallResult result = CallResult::success();
    if (injected(Call::EnumDeviceInfo, "EnumDeviceInfo", result)) {
        return result;
    }
    auto entry = sets.find(set.handle);
    if (entry == sets.end()) {
        return CallResult::failure(invalidHandle);
    }
    // index counts the set's elements, including those of devices removed since the snapshot.
    if (index >= entry->second.size()) {
        return CallResult::failure(noMoreItems);
    }
    device.member = index;
    return result;
}

CallResult FakeSystem::destroyDeviceInfoList(DeviceInfoSet set) {
    CallResult result = CallResult::success();
    if (injected(Call::DestroyDeviceInfoList, "DestroyDeviceInfoList", result)) {
        return result;
    }
    if (sets.erase(set.handle) == 0) {
        return CallResult::failure(invalidHandle);
    }
    // Every driver list built in this set is erased with it.
    for (auto list = driverLists.begin(); list != driverLists.end();) {
        list = list->first == set.handle ? driverLists.erase(list) : std::next(list);
    }
    return result;
}

CallResult FakeSystem::getDeviceInstallParams(DeviceInfoSet set, DeviceInfo device,
                                              DeviceInstallParams& params) {
    CallResult result = CallResult::success();
    Element* element = find(set, device, result);
    if (injected(Call::GetDeviceInstallParams, "GetDeviceInstallParams", result) || element == nullptr) {
        return result;
    }
    params = element->params;
    return result;
}

CallResult FakeSystem::setDeviceInstallParams(DeviceInfoSet set, DeviceInfo device,
                                              const DeviceInstallParams& params) {
    CallResult result = CallResult::success();
    Element* element = find(set, device, result);
    if (injected(Call::SetDeviceInstallParams, "SetDeviceInstallParams", result) || element == nullptr) {
        return result;
    }
    element->params = params;
    return result;
}

CallResult FakeSystem::buildDriverInfoList(DeviceInfoSet set, DeviceInfo device) {
    CallResult result = CallResult::success();
    Element* element = find(set, device, result);
    if (injected(Call::BuildDriverInfoList, "BuildDriverInfoList", result) || element == nullptr) {
        return result;
    }
    // Only marks the list as built; the driver is made up at enumeration.
    driverLists.insert({set.handle, device.member});
    return result;
}

CallResult FakeSystem::enumDriverInfo(DeviceInfoSet set, DeviceInfo device, std::uint32_t index,
                                      DriverInfo& driver) {
    CallResult result = CallResult::success();
    Element* element = find(set, device, result);
    if (injected(Call::EnumDriverInfo, "EnumDriverInfo", result) || element == nullptr) {
        return result;
    }
    // The one compatible driver: the INF file of the parameters, for a device with the port's id.
    const std::vector<std::string>& ids = devices[element->device].hardwareIds;
    // Enumeration stops after index 0, and gives nothing when the list has not been built. The
    // parameters are read at call time, so setting them after buildDriverInfoList still changes
    // the driver.
    if (driverLists.count({set.handle, device.member}) == 0 || index > 0 ||
        std::none_of(ids.begin(), ids.end(), isPort)) {
        return CallResult::failure(noMoreItems);
    }
    driver = DriverInfo{element->params.driverPath, "12/13/2026", "1.0.0.0"};
    return result;
}

CallResult FakeSystem::setSelectedDriver(DeviceInfoSet set, DeviceInfo device, const DriverInfo& driver) {
    CallResult result = CallResult::success();
    Element* element = find(set, device, result);
    if (injected(Call::SetSelectedDriver, "SetSelectedDriver", result) || element == nullptr) {
        return result;
    }
    // The driver is stored by value; difInstallDevice later reads only its inf.
    element->selected = driver;
    return result;
}

CallResult FakeSystem::destroyDriverInfoList(DeviceInfoSet set, DeviceInfo device) {
    CallResult result = CallResult::success();
    if (injected(Call::DestroyDriverInfoList, "DestroyDriverInfoList", result)) {
        return result;
    }
    // Destroying a list that was never built, or destroying it twice, fails with invalidHandle.
    if (driverLists.erase({set.handle, device.member}) == 0) {
        return CallResult::failure(invalidHandle);
    }
    return result;
}

std::uint32_t FakeSystem::install(const std::string& infPath, std::uint32_t flags) {
    CallResult result = CallResult::success();
    if (injected(Call::DriverPackageInstall, "DriverPackageInstall", result)) {
        return result.getCode();
    }
    bool installed = false;
    for (Device& device : devices) {
        if (device.present && std::any_of(device.hardwareIds.begin(), device.hardwareIds.end(), isPort)) {
            device.inf = infPath;
            installed = true;
        }
    }
    // Example: with no present port device and driverPackageOnlyIfDevicePresent set, the result is
    // noSuchDevinst; without that flag it is 0. infPath itself is never read.
    return installed || (flags & driverPackageOnlyIfDevicePresent) == 0 ? 0 : noSuchDevinst;
}

} // namespace testing
} // namespace vandrel_installer
