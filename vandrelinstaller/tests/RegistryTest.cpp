/*
 * Tests the registry on its own, without the installer. It covers how DeviceRecord serializes,
 * parses and checks storability, which file contents count as records, and how stateDirectoryOf
 * derives the state path. It also checks how findInstalledPort and readDevices treat a state
 * directory of mixed files. portRecord builds a ports-class record that gets the package fields
 * only when a version is given.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tests/support/TempDirectory.h"
#include "vandrelinstaller/registry/VandrelRegistry.h"

namespace vandrel_installer {
namespace testing {
namespace {

using service_test::TempDirectory;

using vandrel_registry::DeviceRecord;
using vandrel_registry::InstalledPort;
using vandrel_registry::StoredDevice;
using vandrel_registry::VandrelRegistry;

const char* const ports = "{4D36E978-E325-11CE-BFC1-08002BE10318}";

// An empty version leaves inf, driver date and driver version unset, giving a device without its
// package.
DeviceRecord portRecord(const std::string& id, const std::string& version) {
    DeviceRecord record;
    record.id = id;
    record.classGuid = ports;
    record.description = "Norvane Vandrel";
    record.hardwareIds = {"VandrelNorvan"};
    if (!version.empty()) {
        record.inf = "/p/Vandrel/64/Windows10/Vandrel.inf";
        record.driverDate = "12/13/2026";
        record.driverVersion = version;
    }
    return record;
}

TEST(RegistryTest, RecordsReadBackAsWritten) {
    DeviceRecord record = portRecord("ROOT\\PORTS\\0000", "1.0.0.0");
    record.hardwareIds = {"VandrelNorvan", "Second=id"};
    ASSERT_TRUE(record.isStorable());
    // Fields appear in a fixed order, with one HardwareId line per id, and every line ends in a
    // newline.
    EXPECT_EQ(record.toText(), "Id=ROOT\\PORTS\\0000\n"
                               "Class={4D36E978-E325-11CE-BFC1-08002BE10318}\n"
                               "Description=Norvane Vandrel\n"
                               "HardwareId=VandrelNorvan\n"
                               "HardwareId=Second=id\n"
                               "Inf=/p/Vandrel/64/Windows10/Vandrel.inf\n"
                               "DriverDate=12/13/2026\n"
                               "DriverVersion=1.0.0.0\n");
    DeviceRecord read;
    // The second id's value, Second=id, reads back whole, so a line is split at its first equals
    // sign. An unknown key is ignored rather than failing the parse.
    ASSERT_TRUE(read.parse(record.toText() + "Later=ignored\n"));
    EXPECT_EQ(read.toText(), record.toText());

    record.description = "two\nlines";
    // A newline inside any value would break the one-field-per-line form, so the record is not
    // storable.
    EXPECT_FALSE(record.isStorable());
}

TEST(RegistryTest, OnlyWholeRecordsAreDevices) {
    const std::string whole = portRecord("ROOT\\PORTS\\0000", "").toText();
    // A parse fails on an empty text, on a missing final newline, on a line without an equals
    // sign, and on a missing Id or Class.
    const std::string notRecords[] = {
        "",                                       // an id claimed, its record not yet written
        whole.substr(0, whole.size() - 1),        // cut short
        "Id=ROOT\\PORTS\\0000\nno equals sign\n", // not a record
        "Class={x}\nDescription=d\n",             // no id
        "Id=ROOT\\PORTS\\0000\nDescription=d\n",  // no class
    };
    for (const std::string& text : notRecords) {
        DeviceRecord record;
        EXPECT_FALSE(record.parse(text)) << text;
    }
}

TEST(RegistryTest, StateDirectoryOfAProgramDirectory) {
    // A trailing slash is dropped, the root gives /Vandrel/state, and an empty directory gives a
    // relative path.
    EXPECT_EQ(VandrelRegistry::stateDirectoryOf("/opt/zel"), "/opt/zel/Vandrel/state");
    EXPECT_EQ(VandrelRegistry::stateDirectoryOf("/opt/zel/"), "/opt/zel/Vandrel/state");
    EXPECT_EQ(VandrelRegistry::stateDirectoryOf("/"), "/Vandrel/state");
    EXPECT_EQ(VandrelRegistry::stateDirectoryOf(""), "Vandrel/state");
}

TEST(RegistryTest, InstalledPortNeedsTheDeviceAndItsPackage) {
    TempDirectory installation;
    VandrelRegistry registry(VandrelRegistry::stateDirectoryOf(installation.getPath()));
    InstalledPort port;
    // A state directory that does not exist answers ENOENT.
    EXPECT_EQ(registry.findInstalledPort(port), ENOENT) << "no registry directory yet";

    DeviceRecord modem = portRecord("ROOT\\MODEM\\0000", "2.0.0.0");
    modem.classGuid = "{4D36E96D-E325-11CE-BFC1-08002BE10318}";
    DeviceRecord other = portRecord("ROOT\\PORTS\\0001", "3.0.0.0");
    other.hardwareIds = {"COM1"};
    // None of these qualifies. One is a modem, one has only COM1, one has no package, one is an
    // empty claim, one is garbage, and one has a name starting with a dot.
    installation.write("Vandrel/state/MODEM_0000.device", modem.toText());
    installation.write("Vandrel/state/PORTS_0001.device", other.toText());
    installation.write("Vandrel/state/PORTS_0002.device", portRecord("ROOT\\PORTS\\0002", "").toText());
    installation.write("Vandrel/state/PORTS_0003.device", "");
    installation.write("Vandrel/state/PORTS_0004.device", "garbage");
    installation.write("Vandrel/state/.PORTS_0005.device.1.0",
                       portRecord("ROOT\\PORTS\\0005", "9.0.0.0").toText());
    EXPECT_EQ(registry.findInstalledPort(port), ENOENT) << "a device without its package, or no port device";

    // The class GUID and the hardware id match in lower case as well.
    DeviceRecord lowerCase = portRecord("ROOT\\PORTS\\0006", "1.0.0.0");
    lowerCase.hardwareIds = {"other", "vandrelnorvan"};
    lowerCase.classGuid = "{4d36e978-e325-11ce-bfc1-08002be10318}";
    installation.write("Vandrel/state/PORTS_0006.device", lowerCase.toText());
    installation.write("Vandrel/state/PORTS_0007.device",
                       portRecord("ROOT\\PORTS\\0007", "1.2.0.0").toText());
    // 0006 is chosen over 0007, even though 0007 carries the higher version 1.2.0.0.
    ASSERT_EQ(registry.findInstalledPort(port), 0);
    EXPECT_EQ(port.deviceId, "ROOT\\PORTS\\0006");
    EXPECT_EQ(port.driverVersion, "1.0.0.0");
    EXPECT_EQ(port.inf, "/p/Vandrel/64/Windows10/Vandrel.inf");

    std::vector<StoredDevice> devices;
    ASSERT_EQ(registry.readDevices(devices), 0);
    std::vector<std::string> names;
    for (const StoredDevice& device : devices) {
        names.push_back(device.fileName);
    }
    // Devices come back in file-name order. They include records of other classes and records
    // without a package, and leave out the empty, garbage and dot-named files.
    EXPECT_EQ(names, (std::vector<std::string>{"MODEM_0000.device", "PORTS_0001.device", "PORTS_0002.device",
                                               "PORTS_0006.device", "PORTS_0007.device"}));
}

TEST(RegistryTest, ARegistryThatIsNoDirectoryIsAnError) {
    TempDirectory installation;
    installation.write("Vandrel/state", "a file");
    InstalledPort port;
    // A file where the state directory should be answers ENOTDIR, not ENOENT.
    EXPECT_EQ(VandrelRegistry(installation.file("Vandrel/state")).findInstalledPort(port), ENOTDIR);
}

} // namespace
} // namespace testing
} // namespace vandrel_installer
