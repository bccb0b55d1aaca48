/*
 * Reads the registry directory. readDevices lists the regular files that carry a device file name,
 * reads them in sorted name order, and keeps those whose text parses as a whole record.
 * findInstalledPort scans that list for the port device. A file that vanishes between listing and
 * reading is passed over, and a claimed, still empty file fails to parse and is left out.
 */
#include "vandrelinstaller/registry/VandrelRegistry.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "vandrelinstaller/registry/PortDevice.h"

namespace vandrel_registry {

namespace {

const std::string deviceSuffix = ".device";

// Case-insensitive only for the ASCII letters A to Z; any other byte must match exactly.
bool sameText(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::string::size_type i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
        if (x != y) {
            return false;
        }
    }
    return true;
}

// 0 and the file's bytes; ENOENT when the file is gone; another error code when it cannot be read.
int readFile(const std::filesystem::path& path, std::string& text) {
    // errno is cleared first, so an open failure that sets no errno gives EIO instead of a stale
    // value.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return errno != 0 ? errno : EIO;
    }
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        return EIO;
    }
    return 0;
}

} // namespace

VandrelRegistry::VandrelRegistry(std::string stateDirectory) : directory(std::move(stateDirectory)) {}

// Trailing slashes are dropped before the suffix is added: "/opt/x/" gives "/opt/x/Vandrel/state",
// "/" gives "/Vandrel/state", and "" gives the relative "Vandrel/state".
std::string VandrelRegistry::stateDirectoryOf(const std::string& programDirectory) {
    std::string base = programDirectory;
    while (!base.empty() && base.back() == '/') {
        base.pop_back();
    }
    if (base.empty()) {
        return programDirectory.empty() ? "Vandrel/state" : "/Vandrel/state";
    }
    return base + "/Vandrel/state";
}

// The name must be longer than the suffix, so ".device" alone is rejected. It also must not start
// with a dot, which keeps temporary files out.
bool VandrelRegistry::isDeviceFileName(const std::string& name) {
    return name.size() > deviceSuffix.size() && name[0] != '.' &&
           name.compare(name.size() - deviceSuffix.size(), deviceSuffix.size(), deviceSuffix) == 0;
}

bool VandrelRegistry::isPortDevice(const DeviceRecord& record) {
    if (!sameText(record.classGuid, portsClassGuid)) {
        return false;
    }
    return std::any_of(record.hardwareIds.begin(), record.hardwareIds.end(),
                       [](const std::string& hardwareId) { return sameText(hardwareId, portHardwareId); });
}

int VandrelRegistry::readDevices(std::vector<StoredDevice>& devices) const {
    devices.clear();
    std::error_code error;
    std::filesystem::directory_iterator entries(directory, error);
    if (error) {
        // A missing directory means nothing is registered, not a failure.
        return error.value() == ENOENT ? 0 : error.value();
    }
    std::vector<std::string> names;
    const std::filesystem::directory_iterator end;
    while (entries != end) {
        std::string name = entries->path().filename().string();
        // Only a file can hold a record: anything else under such a name (a directory, say) is passed
        // over like a file that holds none.
        std::error_code kind;
        // An error while checking the kind counts as not a regular file.
        if (isDeviceFileName(name) && entries->is_regular_file(kind)) {
            names.push_back(name);
        }
        entries.increment(error);
        if (error) {
            return error.value();
        }
    }
    // Sorting makes the order independent of the directory listing, so the first port found is the
    // same on every read.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        std::string text;
        int code = readFile(std::filesystem::path(directory) / name, text);
        if (code == ENOENT) {
            continue; // removed since the listing
        }
        if (code != 0) {
            return code;
        }
        StoredDevice device;
        device.fileName = name;
        if (device.record.parse(text)) {
            devices.push_back(device);
        }
    }
    return 0;
}

int VandrelRegistry::findInstalledPort(InstalledPort& port) const {
    std::vector<StoredDevice> devices;
    int code = readDevices(devices);
    if (code != 0) {
        return code;
    }
    for (const StoredDevice& device : devices) {
        const DeviceRecord& record = device.record;
        // A port device counts as installed only once a package has written both its INF path and
        // its driver version.
        if (isPortDevice(record) && !record.inf.empty() && !record.driverVersion.empty()) {
            port.deviceId = record.id;
            port.inf = record.inf;
            port.driverVersion = record.driverVersion;
            return 0;
        }
    }
    return ENOENT;
}

} // namespace vandrel_registry
