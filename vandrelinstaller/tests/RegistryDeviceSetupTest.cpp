/*
 * Exercises the registry-backed device-setup, driver-package and store classes in-process, without
 * the installer program. RegistryDeviceSetup mimics the set, element, hardware-id and
 * class-installer calls over files in the state directory. RegistryDriverPackages attaches a
 * package to matching devices, and RegistryStore claims, rewrites and deletes device files.
 * Results come back as errno-style codes through getCode and isFailure. The fixture prepares a
 * package under Vandrel/64/Windows10 and reads devices back through a VandrelRegistry on the same
 * state path. The last test drives DeviceOperations on a FakeSystem reporting version 5.1 to reach
 * the class-installer path.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FakeSystem.h"
#include "tests/support/TempDirectory.h"
#include "vandrelinstaller/core/DeviceOperations.h"
#include "vandrelinstaller/core/InstallPath.h"
#include "vandrelinstaller/core/NativeException.h"
#include "vandrelinstaller/linux/LinuxSystemInfo.h"
#include "vandrelinstaller/linux/RegistryDeviceSetup.h"
#include "vandrelinstaller/linux/RegistryDriverPackages.h"
#include "vandrelinstaller/linux/RegistryStore.h"

namespace vandrel_installer {
namespace testing {
namespace {

using service_test::TempDirectory;

using vandrel_registry::DeviceRecord;
using vandrel_registry::InstalledPort;
using vandrel_registry::StoredDevice;
using vandrel_registry::VandrelRegistry;

const char* const ports = "{4D36E978-E325-11CE-BFC1-08002BE10318}";
// A multi-string: 13 characters of id followed by two NULs, 15 bytes in all. setHardwareIdProperty
// refuses a value without the final double NUL.
const std::string portId = std::string("VandrelNorvan") + std::string(2, '\0');

// An installation with the registry directory and the package of the installer in Vandrel/64.
class RegistryDeviceSetupTest : public ::testing::Test {
protected:
    // state is declared before registry, so it is initialized first and registry is built on the
    // finished path.
    RegistryDeviceSetupTest() : state(directory.file("Vandrel/state")), registry(state) {
        std::filesystem::create_directories(directory.file("Vandrel/64/Windows10"));
        std::filesystem::copy_file(VANDREL_INF_SOURCE, directory.file("Vandrel/64/Windows10/Vandrel.inf"));
    }

    std::vector<StoredDevice> devices() const {
        std::vector<StoredDevice> stored;
        EXPECT_EQ(registry.readDevices(stored), 0);
        return stored;
    }

    // Registers a device with the given hardware ids as an installer does, in a set of its own.
    void registerDevice(const std::string& multiString) {
        // Each ASSERT here returns only from this helper on failure; the calling test still goes
        // on and later checks catch the effect.
        RegistryDeviceSetup setup(state);
        DeviceInfoSet set;
        DeviceInfo device;
        ASSERT_FALSE(setup.getClassDevs(ports, set).isFailure());
        ASSERT_FALSE(setup.createDeviceInfo(set, "PORTS", ports, "Norvane Vandrel", device).isFailure());
        ASSERT_FALSE(setup.setHardwareIdProperty(set, device, multiString).isFailure());
        ASSERT_FALSE(setup.callClassInstaller(difRegisterDevice, set, device).isFailure());
        ASSERT_FALSE(setup.destroyDeviceInfoList(set).isFailure());
    }

    TempDirectory directory;
    std::string state;
    VandrelRegistry registry;
};

TEST_F(RegistryDeviceSetupTest, ASetIsASnapshotOfItsClass) {
    // These two registrations become devices 0000, with VandrelNorvan, and 0001, with COM1.
    registerDevice(portId);
    registerDevice(std::string("COM1") + std::string(2, '\0'));

    RegistryDeviceSetup setup(state);
    DeviceInfoSet set;
    ASSERT_FALSE(setup.getClassDevs(ports, set).isFailure());
    DeviceInfoSet modems;
    ASSERT_FALSE(setup.getClassDevs("{4D36E96D-E325-11CE-BFC1-08002BE10318}", modems).isFailure());
    DeviceInfo device;
    // The modem class has no devices, so index 0 of its set answers ENODATA.
    EXPECT_EQ(setup.enumDeviceInfo(modems, 0, device).getCode(), static_cast<std::uint32_t>(ENODATA));

    // Another installer's device after the snapshot is not in it.
    registerDevice(portId);
    EXPECT_EQ(devices().size(), 3u);

    // Removing the first does not shift the second.
    DeviceInfo first;
    ASSERT_FALSE(setup.enumDeviceInfo(set, 0, first).isFailure());
    ASSERT_FALSE(setup.callClassInstaller(difRemove, set, first).isFailure());
    // A second removal of the same element succeeds as well.
    EXPECT_FALSE(setup.callClassInstaller(difRemove, set, first).isFailure()) << "already gone";
    DeviceInfo second;
    // After element 0 is removed, index 1 still names the COM1 device.
    ASSERT_FALSE(setup.enumDeviceInfo(set, 1, second).isFailure());
    std::vector<char> buffer(32);
    std::uint32_t size = 0;
    ASSERT_FALSE(setup.getHardwareIdProperty(set, second, &buffer, size).isFailure());
    EXPECT_EQ(std::string(buffer.data()), "COM1");
    // The size counts COM1's 4 characters plus the two terminating NULs: 6.
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(setup.enumDeviceInfo(set, 2, device).getCode(), static_cast<std::uint32_t>(ENODATA));
    ASSERT_FALSE(setup.destroyDeviceInfoList(set).isFailure());

    std::vector<StoredDevice> left = devices();
    ASSERT_EQ(left.size(), 2u);
    // Only 0000 was removed; 0002, registered after the snapshot, survives beside 0001.
    EXPECT_EQ(left[0].record.id, "ROOT\\PORTS\\0001");
    EXPECT_EQ(left[1].record.id, "ROOT\\PORTS\\0002");
}

TEST_F(RegistryDeviceSetupTest, AnElementThatIsNeverRegisteredLeavesNothing) {
    RegistryDeviceSetup setup(state);
    DeviceInfoSet set;
    DeviceInfo device;
    ASSERT_FALSE(setup.getClassDevs(ports, set).isFailure());
    ASSERT_FALSE(setup.createDeviceInfo(set, "PORTS", ports, "Norvane Vandrel", device).isFailure());
    ASSERT_FALSE(setup.setHardwareIdProperty(set, device, portId).isFailure());
    // The element was created but never registered, so removing it answers ENODEV.
    EXPECT_EQ(setup.callClassInstaller(difRemove, set, device).getCode(), static_cast<std::uint32_t>(ENODEV));
    ASSERT_FALSE(setup.destroyDeviceInfoList(set).isFailure());
    // Destroying the set writes nothing, so the state directory is never created.
    EXPECT_FALSE(std::filesystem::exists(state));
    // The destroyed set's handle is no longer known, so a second destroy answers EBADF.
    EXPECT_EQ(setup.destroyDeviceInfoList(set).getCode(), static_cast<std::uint32_t>(EBADF));
}

TEST_F(RegistryDeviceSetupTest, BadArgumentsAreRefused) {
    RegistryDeviceSetup setup(state);
    DeviceInfoSet set;
    DeviceInfo device;
    // A handle the setup never issued: calls on it answer EBADF.
    DeviceInfoSet unknown{99};
    EXPECT_EQ(setup.createDeviceInfo(unknown, "PORTS", ports, "d", device).getCode(),
              static_cast<std::uint32_t>(EBADF));
    ASSERT_FALSE(setup.getClassDevs(ports, set).isFailure());
    EXPECT_EQ(setup.enumDeviceInfo(unknown, 0, device).getCode(), static_cast<std::uint32_t>(EBADF));
    // Empty, path-like, spaced and backslashed enumerator names are all refused with EINVAL.
    for (const char* name : {"", "../x", "PO RTS", "A\\B"}) {
        EXPECT_EQ(setup.createDeviceInfo(set, name, ports, "d", device).getCode(),
                  static_cast<std::uint32_t>(EINVAL))
            << name;
    }
    // Records are stored one field per line, so a newline in the description is refused.
    EXPECT_EQ(setup.createDeviceInfo(set, "PORTS", ports, "two\nlines", device).getCode(),
              static_cast<std::uint32_t>(EINVAL));
    ASSERT_FALSE(setup.createDeviceInfo(set, "PORTS", ports, "d", device).isFailure());
    EXPECT_EQ(setup.setHardwareIdProperty(set, device, "NoEnd").getCode(),
              static_cast<std::uint32_t>(EINVAL));
    EXPECT_EQ(setup.setHardwareIdProperty(set, device, std::string("A\nB") + std::string(2, '\0')).getCode(),
              static_cast<std::uint32_t>(EINVAL));
    // An element index unknown to a valid set answers EINVAL, not EBADF.
    EXPECT_EQ(setup.setHardwareIdProperty(set, DeviceInfo{7}, portId).getCode(),
              static_cast<std::uint32_t>(EINVAL));
    std::uint32_t size = 7;
    // Before any ids are set the query answers ENODATA and clears size to 0.
    EXPECT_EQ(setup.getHardwareIdProperty(set, device, nullptr, size).getCode(),
              static_cast<std::uint32_t>(ENODATA));
    EXPECT_EQ(size, 0u);
    ASSERT_FALSE(setup.setHardwareIdProperty(set, device, portId).isFailure());
    // With no buffer the query answers ERANGE and reports the 15 bytes needed for portId.
    EXPECT_EQ(setup.getHardwareIdProperty(set, device, nullptr, size).getCode(),
              static_cast<std::uint32_t>(ERANGE));
    EXPECT_EQ(size, 15u);
    // An unknown install function is refused with EINVAL, and installing an element that was never
    // registered answers ENODEV.
    EXPECT_EQ(setup.callClassInstaller(0x99, set, device).getCode(), static_cast<std::uint32_t>(EINVAL));
    EXPECT_EQ(setup.callClassInstaller(difInstallDevice, set, device).getCode(),
              static_cast<std::uint32_t>(ENODEV));
}

TEST_F(RegistryDeviceSetupTest, PackageInstallation) {
    RegistryDriverPackages packages(state);
    const std::string inf = directory.file("Vandrel/64/Windows10/Vandrel.inf");
    // A package path that does not exist answers ENOENT before any device is looked at.
    EXPECT_EQ(
        packages.install(directory.file("Vandrel/64/Windows7/Vandrel.inf"), driverPackageOnlyIfDevicePresent),
        static_cast<std::uint32_t>(ENOENT));
    // With driverPackageOnlyIfDevicePresent and no device in the registry, the answer is ENODEV.
    EXPECT_EQ(packages.install(inf, driverPackageOnlyIfDevicePresent), static_cast<std::uint32_t>(ENODEV));
    EXPECT_EQ(packages.install(inf, 0), 0u) << "without the flag a package needs no device";

    registerDevice(std::string("COM1") + std::string(2, '\0'));
    // The second device lists the id after another one and in different case. It still matches, so
    // ids are compared case-insensitively and any entry of the list counts.
    registerDevice(std::string("Other") + '\0' + "vandrelNORVAN" + std::string(2, '\0'));
    EXPECT_EQ(packages.install(inf, driverPackageOnlyIfDevicePresent), 0u);
    std::vector<StoredDevice> stored = devices();
    ASSERT_EQ(stored.size(), 2u);
    // The COM1 device gets no package; only the matching device records the inf path and the
    // package's version.
    EXPECT_EQ(stored[0].record.inf, "");
    EXPECT_EQ(stored[1].record.inf, inf);
    EXPECT_EQ(stored[1].record.driverVersion, "1.0.0.0");

    directory.write("Vandrel/64/Windows10/Vandrel.inf", "[Version]\nClass=Modem\n");
    // A package of another class is refused with EINVAL.
    EXPECT_EQ(packages.install(inf, driverPackageOnlyIfDevicePresent), static_cast<std::uint32_t>(EINVAL));
}

TEST_F(RegistryDeviceSetupTest, ADeviceRemovedMeanwhileIsNotBroughtBack) {
    RegistryStore store(state);
    DeviceRecord record;
    record.classGuid = ports;
    record.hardwareIds = {"VandrelNorvan"};
    std::string fileName;
    ASSERT_EQ(store.add("PORTS", record, fileName), 0);
    // The first claim in an empty state directory gets file name PORTS_0000.device and id
    // ROOT\PORTS\0000.
    EXPECT_EQ(fileName, "PORTS_0000.device");
    EXPECT_EQ(record.id, "ROOT\\PORTS\\0000");
    record.inf = "/x.inf";
    ASSERT_EQ(store.replace(fileName, record), 0);
    EXPECT_EQ(devices().at(0).record.inf, "/x.inf");

    ASSERT_EQ(store.remove(fileName), 0);
    // Removing an already removed file still answers 0.
    EXPECT_EQ(store.remove(fileName), 0);
    // replace answers ENOENT instead of writing the file again, so a device removed in between
    // stays gone.
    EXPECT_EQ(store.replace(fileName, record), ENOENT);
    EXPECT_TRUE(devices().empty());
    // No temporary file stays behind.
    EXPECT_TRUE(std::filesystem::is_empty(state));
}

TEST_F(RegistryDeviceSetupTest, InstallersAtOnceClaimDifferentIdsAndWriteWholeFiles) {
    // A claim left by an installer that stopped before writing its record: its id stays taken.
    directory.write("Vandrel/state/PORTS_0000.device", "");
    const int threads = 4;
    const int perThread = 10;
    std::vector<std::thread> installers;
    for (int t = 0; t < threads; ++t) {
        // Each thread uses its own RegistryStore on the same directory, so the only thing shared
        // is the files.
        installers.emplace_back([this] {
            RegistryStore store(state);
            for (int i = 0; i < perThread; ++i) {
                DeviceRecord record;
                record.classGuid = ports;
                record.hardwareIds = {"VandrelNorvan"};
                std::string fileName;
                EXPECT_EQ(store.add("PORTS", record, fileName), 0);
                record.inf = "/x.inf";
                record.driverVersion = "1.0.0.0";
                EXPECT_EQ(store.replace(fileName, record), 0);
            }
        });
    }
    for (std::thread& installer : installers) {
        installer.join();
    }
    std::vector<StoredDevice> stored = devices();
    ASSERT_EQ(stored.size(), static_cast<std::size_t>(threads * perThread));
    std::set<std::string> ids;
    for (const StoredDevice& device : stored) {
        ids.insert(device.record.id);
        EXPECT_EQ(device.record.inf, "/x.inf");
    }
    EXPECT_EQ(ids.size(), stored.size());
    // The empty file still claims 0000, so no thread gets that id. It is also no device, so 40
    // devices are counted.
    EXPECT_EQ(ids.count("ROOT\\PORTS\\0000"), 0u);
}

// The class installer's path, which Windows XP takes, on the registry.
TEST_F(RegistryDeviceSetupTest, LegacyInstallation) {
    // Version 5.1 makes DeviceOperations take the class installer's path.
    FakeSystem xp;
    xp.version = {5, 1};
    LinuxSystemInfo texts;
    // Error texts for NativeException come from LinuxSystemInfo until the last line resets the
    // source.
    NativeException::setTextSource(&texts);
    // The program file itself is never created; the installation path only names it under
    // Vandrel/64.
    const std::string program = directory.file("Vandrel/64/VandrelInstaller64");
    std::filesystem::create_directories(directory.file("Vandrel/64/WindowsXP"));
    std::filesystem::copy_file(VANDREL_INF_SOURCE, directory.file("Vandrel/64/WindowsXP/Vandrel.inf"));

    RegistryDeviceSetup setup(state);
    RegistryDriverPackages packages(state);
    std::ostringstream out;
    DeviceOperations operations(xp, setup, packages, out);
    InstallPath path(program);
    operations.installDevice(path);
    InstalledPort port;
    ASSERT_EQ(registry.findInstalledPort(port), 0);
    // On this path the package is taken from the WindowsXP folder.
    EXPECT_EQ(port.inf, directory.file("Vandrel/64/WindowsXP/Vandrel.inf"));
    EXPECT_EQ(port.driverVersion, "1.0.0.0");

    // Without the package the driver list cannot be built, and the device goes again.
    std::filesystem::remove(directory.file("Vandrel/64/WindowsXP/Vandrel.inf"));
    InstallPath again(program);
    try {
        operations.installDevice(again);
        ADD_FAILURE() << "installed without a package";
    } catch (const NativeException& e) {
        EXPECT_EQ(e.description(),
                  "Error at SetupDiBuildDriverInfoList. No such file or directory (Errorcode:2)");
    }
    // Only the first install's device remains.
    EXPECT_EQ(devices().size(), 1u);
    NativeException::setTextSource(nullptr);
}

} // namespace
} // namespace testing
} // namespace vandrel_installer
