/*
 * Answers device-setup calls from in-memory device information sets backed by a device store in a
 * state directory. Each set is a handle into sets and holds Elements: snapshots of stored devices
 * from getClassDevs, or new unregistered ones from createDeviceInfo. A DeviceInfo is an index into
 * that list. Only register, remove and install through callClassInstaller, and
 * setHardwareIdProperty on a registered device, write the store. An install goes through
 * setDeviceInstallParams with a driverPath, buildDriverInfoList, enumDriverInfo and
 * setSelectedDriver before difInstallDevice. Failures are errno values inside CallResult.
 */
#include "vandrelinstaller/linux/RegistryDeviceSetup.h"

#include <algorithm>
#include <cerrno>

#include "vandrelinstaller/core/Strings.h"
#include "vandrelinstaller/linux/InfFile.h"

namespace vandrel_installer {

namespace {

CallResult result(int code) {
    return code == 0 ? CallResult::success() : CallResult::failure(static_cast<std::uint32_t>(code));
}

// The name becomes part of an instance id and of a file name.
bool isDeviceName(const std::string& name) {
    // Up to 64 ASCII letters, digits and underscores: "Port_1" passes, while "" and "a-b" fail.
    return !name.empty() && name.size() <= 64 &&
           name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_") ==
               std::string::npos;
}

} // namespace

RegistryDeviceSetup::RegistryDeviceSetup(const std::string& stateDirectory) : store(stateDirectory) {}

RegistryDeviceSetup::Element* RegistryDeviceSetup::find(DeviceInfoSet set, DeviceInfo device,
                                                        std::uint32_t& code) {
    // An unknown handle gives EBADF and a member past the set's end gives EINVAL. Callers use the
    // pointer only within their own call, because the push_back in createDeviceInfo can move the
    // elements.
    auto entry = sets.find(set.handle);
    if (entry == sets.end()) {
        code = EBADF;
        return nullptr;
    }
    if (device.member >= entry->second.size()) {
        code = EINVAL;
        return nullptr;
    }
    return &entry->second[device.member];
}

CallResult RegistryDeviceSetup::getClassDevs(const std::string& classGuid, DeviceInfoSet& set) {
    std::vector<vandrel_registry::StoredDevice> devices;
    int code = store.read(devices);
    if (code != 0) {
        return result(code);
    }
    std::vector<Element> elements;
    for (const vandrel_registry::StoredDevice& device : devices) {
        // Class GUIDs match without regard to case; matching devices start out registered and keep
        // their store file name, so remove and install can address them.
        if (toLower(device.record.classGuid) == toLower(classGuid)) {
            Element element;
            element.fileName = device.fileName;
            element.record = device.record;
            element.registered = true;
            elements.push_back(element);
        }
    }
    // Each call gets a new handle from the counter, even when no device matched and the set is
    // empty.
    set.handle = nextHandle++;
    sets[set.handle] = elements;
    return CallResult::success();
}

CallResult RegistryDeviceSetup::createDeviceInfo(DeviceInfoSet set, const std::string& deviceName,
                                                 const std::string& classGuid, const std::string& description,
                                                 DeviceInfo& device) {
    auto entry = sets.find(set.handle);
    if (entry == sets.end()) {
        return result(EBADF);
    }
    Element element;
    element.deviceName = deviceName;
    element.record.classGuid = classGuid;
    element.record.description = description;
    // The record is filled in before validation because isStorable checks class and description; a
    // rejected element is never added.
    if (!isDeviceName(deviceName) || classGuid.empty() || !element.record.isStorable()) {
        return result(EINVAL);
    }
    entry->second.push_back(element);
    // The member is the new element's index; nothing reaches the store until difRegisterDevice.
    device.member = static_cast<std::uint32_t>(entry->second.size() - 1);
    return CallResult::success();
}

CallResult RegistryDeviceSetup::setHardwareIdProperty(DeviceInfoSet set, DeviceInfo device,
                                                      const std::string& multiString) {
    std::uint32_t code = 0;
    Element* element = find(set, device, code);
    if (element == nullptr) {
        return CallResult::failure(code);
    }
    // Each id ends with a zero and an empty id ends the list.
    std::vector<std::string> ids;
    std::string::size_type start = 0;
    for (;;) {
        // Example: "A\0B\0\0" gives A and B, and a lone "\0" gives an empty list; "A\0" lacks the
        // closing empty id and gives EINVAL.
        std::string::size_type zero = multiString.find('\0', start);
        if (zero == std::string::npos) {
            return result(EINVAL);
        }
        if (zero == start) {
            break;
        }
        ids.push_back(multiString.substr(start, zero - start));
        start = zero + 1;
    }
    // Works on a copy, so the element keeps its old ids when validation or the store write fails;
    // EINVAL is checked before ENODEV.
    vandrel_registry::DeviceRecord record = element->record;
    record.hardwareIds = ids;
    if (!record.isStorable()) {
        return result(EINVAL);
    }
    if (element->removed) {
        return result(ENODEV);
    }
    // A registered device is rewritten in the store first, and a vanished file (ENOENT) is
    // reported as ENODEV; ids of an unregistered element stay in memory until registerDevice
    // stores the record.
    if (element->registered) {
        int stored = store.replace(element->fileName, record);
        if (stored != 0) {
            return result(stored == ENOENT ? ENODEV : stored);
        }
    }
    element->record = record;
    return CallResult::success();
}

CallResult RegistryDeviceSetup::getHardwareIdProperty(DeviceInfoSet set, DeviceInfo device,
                                                      std::vector<char>* buffer,
                                                      std::uint32_t& requiredSize) {
    std::uint32_t code = 0;
    Element* element = find(set, device, code);
    if (element == nullptr) {
        return CallResult::failure(code);
    }
    if (element->record.hardwareIds.empty()) {
        requiredSize = 0;
        return result(ENODATA);
    }
    std::string multiString;
    for (const std::string& id : element->record.hardwareIds) {
        multiString += id;
        multiString += '\0';
    }
    multiString += '\0';
    // The size is set before the buffer check, so a null or short buffer gets ERANGE along with
    // the size to retry with; ids A and BC need 6 bytes, "A\0BC\0\0".
    requiredSize = static_cast<std::uint32_t>(multiString.size());
    if (buffer == nullptr || buffer->size() < multiString.size()) {
        return result(ERANGE);
    }
    std::copy(multiString.begin(), multiString.end(), buffer->begin());
    return CallResult::success();
}

CallResult RegistryDeviceSetup::callClassInstaller(std::uint32_t difCode, DeviceInfoSet set,
                                                   DeviceInfo device) {
    std::uint32_t code = 0;
    Element* element = find(set, device, code);
    if (element == nullptr) {
        return CallResult::failure(code);
    }
    // The handle and member are checked before the code, so a bad set reports EBADF even for an
    // unknown code.
    switch (difCode) {
    case difRegisterDevice:
        return registerDevice(*element);
    case difRemove:
        return removeDevice(*element);
    case difInstallDevice:
        return installDevice(*element);
    default:
        return result(EINVAL);
    }
}

CallResult RegistryDeviceSetup::registerDevice(Element& element) {
    // Devices read by getClassDevs, and ones removed earlier, are still registered and give
    // EEXIST.
    if (element.registered) {
        return result(EEXIST);
    }
    int code = store.add(element.deviceName, element.record, element.fileName);
    if (code != 0) {
        return result(code);
    }
    element.registered = true;
    return CallResult::success();
}

CallResult RegistryDeviceSetup::removeDevice(Element& element) {
    if (!element.registered) {
        return result(ENODEV);
    }
    // A second remove of the same element succeeds without touching the store.
    if (!element.removed) {
        int code = store.remove(element.fileName);
        if (code != 0) {
            return result(code);
        }
        element.removed = true;
    }
    return CallResult::success();
}

CallResult RegistryDeviceSetup::installDevice(Element& element) {
    if (!element.registered || element.removed) {
        return result(ENODEV);
    }
    if (!element.driverSelected) {
        return result(EINVAL);
    }
    // The selected driver's inf, date and version go into a copy that is stored first; the element
    // changes only after the store write succeeds.
    vandrel_registry::DeviceRecord record = element.record;
    record.inf = element.selectedDriver.inf;
    record.driverDate = element.selectedDriver.driverDate;
    record.driverVersion = element.selectedDriver.driverVersion;
    int code = store.replace(element.fileName, record);
    if (code != 0) {
        return result(code == ENOENT ? ENODEV : code);
    }
    element.record = record;
    return CallResult::success();
}

CallResult RegistryDeviceSetup::enumDeviceInfo(DeviceInfoSet set, std::uint32_t index, DeviceInfo& device) {
    auto entry = sets.find(set.handle);
    if (entry == sets.end()) {
        return result(EBADF);
    }
    if (index >= entry->second.size()) {
        return result(ENODATA);
    }
    device.member = index;
    return CallResult::success();
}

CallResult RegistryDeviceSetup::destroyDeviceInfoList(DeviceInfoSet set) {
    // erase returns the count it removed, so an unknown or already destroyed handle gives EBADF,
    // and DeviceInfo values of that set then fail with EBADF too.
    return result(sets.erase(set.handle) == 1 ? 0 : EBADF);
}

CallResult RegistryDeviceSetup::getDeviceInstallParams(DeviceInfoSet set, DeviceInfo device,
                                                       DeviceInstallParams& params) {
    std::uint32_t code = 0;
    Element* element = find(set, device, code);
    if (element == nullptr) {
        return CallResult::failure(code);
    }
    params = element->params;
    return CallResult::success();
}

CallResult RegistryDeviceSetup::setDeviceInstallParams(DeviceInfoSet set, DeviceInfo device,
                                                       const DeviceInstallParams& params) {
    std::uint32_t code = 0;
    Element* element = find(set, device, code);
    if (element == nullptr) {
        return CallResult::failure(code);
    }
    // The params are stored without checks; an empty driverPath shows up only at
    // buildDriverInfoList, as ENOENT.
    element->params = params;
    return CallResult::success();
}

CallResult RegistryDeviceSetup::buildDriverInfoList(DeviceInfoSet set, DeviceInfo device) {
    std::uint32_t code = 0;
    Element* element = find(set, device, code);
    if (element == nullptr) {
        return CallResult::failure(code);
    }
    if (element->params.driverPath.empty()) {
        return result(ENOENT);
    }
    InfFile inf;
    // A read failure returns before the list is cleared, so any earlier list stays.
    int read = inf.read(element->params.driverPath);
    if (read != 0) {
        return result(read);
    }
    element->drivers.clear();
    // The package is compatible when its models name one of the device's hardware ids.
    if (inf.matches(element->record.hardwareIds)) {
        element->drivers.push_back(
            DriverInfo{element->params.driverPath, inf.getDriverDate(), inf.getDriverVersion()});
    }
    element->driverListBuilt = true;
    return CallResult::success();
}

CallResult RegistryDeviceSetup::enumDriverInfo(DeviceInfoSet set, DeviceInfo device, std::uint32_t index,
                                               DriverInfo& driver) {
    std::uint32_t code = 0;
    Element* element = find(set, device, code);
    if (element == nullptr) {
        return CallResult::failure(code);
    }
    if (!element->driverListBuilt) {
        return result(EINVAL);
    }
    if (index >= element->drivers.size()) {
        return result(ENODATA);
    }
    driver = element->drivers[index];
    return CallResult::success();
}

CallResult RegistryDeviceSetup::setSelectedDriver(DeviceInfoSet set, DeviceInfo device,
                                                  const DriverInfo& driver) {
    std::uint32_t code = 0;
    Element* element = find(set, device, code);
    if (element == nullptr) {
        return CallResult::failure(code);
    }
    // The driver is taken as given, without a lookup in the built list; installDevice copies its
    // inf, date and version.
    element->selectedDriver = driver;
    element->driverSelected = true;
    return CallResult::success();
}

CallResult RegistryDeviceSetup::destroyDriverInfoList(DeviceInfoSet set, DeviceInfo device) {
    std::uint32_t code = 0;
    Element* element = find(set, device, code);
    if (element == nullptr) {
        return CallResult::failure(code);
    }
    if (!element->driverListBuilt) {
        return result(EINVAL);
    }
    // Clearing the selection as well means installDevice gives EINVAL until a driver is selected
    // again.
    element->drivers.clear();
    element->driverListBuilt = false;
    element->driverSelected = false;
    return CallResult::success();
}

} // namespace vandrel_installer
