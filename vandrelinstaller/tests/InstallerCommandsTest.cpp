/*
 * Drives InstallerProgram end to end against one FakeSystem that serves as system info, device
 * setup and driver packages, with the program placed at programPath. Each test runs command
 * letters (i install, c check, d remove). It then compares the printed lines, the RunResult and
 * its exit status, the fake's call log, the Ports devices left present and the device information
 * sets left open. Fault tests reset the fake, seed one unrelated COM1 device, arm one call with
 * failAt, and check what the program prints and cleans up.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "FakeSystem.h"
#include "vandrelinstaller/core/InstallPath.h"
#include "vandrelinstaller/core/InstallerProgram.h"
#include "vandrelinstaller/core/NativeException.h"

namespace vandrel_installer {
namespace testing {
namespace {

const char* const programPath = "/p/Vandrel/64/VandrelInstaller64";
const std::string started = "Vandrel-Installer started.\n";
const std::string finished = "Vandrel-Installer finished.\n";

class InstallerCommandsTest : public ::testing::Test {
protected:
    // NativeException looks its error texts up through a process-wide source, so the source is
    // pointed at the fake here and cleared in TearDown. The trailing "\r\n" of code 5's text does
    // not appear in the printed messages.
    void SetUp() override {
        system.errorTexts[5] = "Access is denied.\r\n";
        NativeException::setTextSource(&system);
    }
    void TearDown() override { NativeException::setTextSource(nullptr); }

    // One run of the installer with the argument; out holds what it printed.
    RunResult run(const std::vector<std::string>& arguments) {
        // Cleared before every run, so out holds only that run's lines.
        out.str("");
        InstallPath path(programPath);
        // The same fake is passed as all three interfaces, so every call lands in one log and one
        // device list.
        return InstallerProgram(system, system, system, out).run(path, arguments);
    }
    RunResult run(const std::string& argument) { return run(std::vector<std::string>{argument}); }

    FakeSystem system;
    std::ostringstream out;
};

TEST_F(InstallerCommandsTest, CommandLettersAndTheirLines) {
    struct Case {
        std::vector<std::string> arguments;
        std::string lines;
        std::uint32_t exitCode;
        std::size_t portDevices;
    };
    // Run in this order on one system: only the first character counts, and only in lower case.
    const Case cases[] = {
        {{}, started + finished, 0, 0},
        {{""}, started + finished, 0, 0},
        {{"I"}, started + finished, 0, 0},
        {{"x", "i"}, started + finished, 0, 0},
        {{"c"}, started + "Check.\n" + finished, InstallerProgram::notInstalled, 0},
        {{"install"}, started + "Installation.\n" + finished, 0, 1},
        {{"check"}, started + "Check.\n" + finished, 0, 1},
        {{"d"}, started + "Deinstallation.\nHardwareId:VandrelNorvan\n" + finished, 0, 0},
        {{"D"}, started + finished, 0, 0},
    };
    // The rows share the system. "c" before any install gives notInstalled, "install" then "check"
    // find one device, and "d" removes it, printing the first hardware id of each Ports device
    // walked. "D", "I", an empty argument and "x" before "i" print only the start and finish
    // lines, since only the first argument's first lower-case letter selects a command.
    for (const Case& c : cases) {
        std::string label = c.arguments.empty() ? "(none)" : "'" + c.arguments[0] + "'";
        RunResult result = run(c.arguments);
        EXPECT_FALSE(result.failed) << label;
        EXPECT_EQ(result.code, c.exitCode) << label;
        EXPECT_EQ(out.str(), c.lines) << label;
        EXPECT_EQ(system.getPortDevices().size(), c.portDevices) << label;
        // No run may leave a device information set open, whatever the command.
        EXPECT_EQ(system.getOpenSets(), 0u) << label;
    }
}

TEST_F(InstallerCommandsTest, InstallationRegistersTheDeviceAndItsPackage) {
    ASSERT_FALSE(run("i").failed);
    std::vector<FakeSystem::Device> ports = system.getPortDevices();
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].hardwareIds, std::vector<std::string>{"VandrelNorvan"});
    // The Ports device setup class.
    EXPECT_EQ(ports[0].classGuid, "{4D36E978-E325-11CE-BFC1-08002BE10318}");
    EXPECT_EQ(ports[0].inf, "/p/Vandrel/64/Windows10/Vandrel.inf");
    // On version 10.0, registration is CallClassInstaller with 25 and the package goes in through
    // DriverPackageInstall; the set is destroyed last.
    EXPECT_EQ(system.calls, (std::vector<std::string>{"GetClassDevs", "CreateDeviceInfo",
                                                      "SetHardwareIdProperty", "CallClassInstaller(25)",
                                                      "DriverPackageInstall", "DestroyDeviceInfoList"}));
}

// Each failing call in turn: the line and the exit status of the failure, and what the installation
// cleans up: the registered device is removed when the driver could not be installed, the set is
// always destroyed, the driver list once it was built.
TEST_F(InstallerCommandsTest, InstallationFaults) {
    struct Case {
        WindowsVersion version;
        Call call;
        int use;
        std::uint32_t code;
        std::string message;
        int exitStatus;
        bool removed;             // the registered device is removed again
        bool driverListDestroyed; // the driver list is destroyed after the failure
        std::size_t portDevices;  // present afterwards
    };
    const WindowsVersion win10{10, 0};
    const WindowsVersion xp{5, 1};
    // Rows for 5.1 take the legacy path. After registration, the driver list is built, enumerated
    // and selected, and CallClassInstaller runs a second time, so use 2 fails that second call.
    // Codes map to exit statuses as in the exit-status test: for example 259 = 0x103 gives 3 and 0
    // gives 1.
    const Case cases[] = {
        {win10, Call::GetClassDevs, 1, 5, "Error at SetupDiGetClassDevs. Access is denied. (Errorcode:5)", 5,
         false, false, 0},
        // A failure that set no code must not exit as success.
        {win10, Call::CreateDeviceInfo, 1, 0, "Error at SetupDiCreateDeviceInfo. (Errorcode:0)", 1, false,
         false, 0},
        {win10, Call::SetHardwareIdProperty, 1, 256,
         "Error at SetupDiSetDeviceRegistryProperty. (Errorcode:256)", 1, false, false, 0},
        {win10, Call::CallClassInstaller, 1, 0xE000020B,
         "Error at SetupDiCallClassInstaller. (Errorcode:3758096907)", 11, false, false, 0},
        {win10, Call::DriverPackageInstall, 1, 0x1FF, "Error at DriverPackageInstall. (Errorcode:511)", 1,
         true, false, 0},
        // The device is installed; only the set's destruction failed.
        {win10, Call::DestroyDeviceInfoList, 1, 5,
         "Error at SetupDiDestroyDeviceInfoList. Access is denied. (Errorcode:5)", 5, false, false, 1},
        {xp, Call::GetDeviceInstallParams, 1, 87, "Error at SetupDiGetDeviceInstallParams. (Errorcode:87)",
         87, true, false, 0},
        {xp, Call::SetDeviceInstallParams, 1, 87, "Error at SetupDiSetDeviceInstallParams. (Errorcode:87)",
         87, true, false, 0},
        {xp, Call::BuildDriverInfoList, 1, 2, "Error at SetupDiBuildDriverInfoList. (Errorcode:2)", 2, true,
         false, 0},
        {xp, Call::EnumDriverInfo, 1, 259, "Error at SetupDiEnumDriverInfo. (Errorcode:259)", 3, true, true,
         0},
        {xp, Call::SetSelectedDriver, 1, 0xE0000203,
         "Error at SetupDiSetSelectedDriver. (Errorcode:3758096899)", 3, true, true, 0},
        {xp, Call::CallClassInstaller, 2, 5,
         "Error at SetupDiCallClassInstaller. Access is denied. (Errorcode:5)", 5, true, true, 0},
        {xp, Call::DestroyDriverInfoList, 1, 0xFF, "Error at SetupDiDestroyDriverInfoList. (Errorcode:255)",
         1, true, false, 0},
    };
    for (const Case& c : cases) {
        // Assigning a new fake keeps the same object, so the text source set in SetUp still points
        // at it. Its error texts must be seeded again because the assignment replaced them.
        system = FakeSystem();
        system.errorTexts[5] = "Access is denied.\r\n";
        system.version = c.version;
        // This Ports device does not belong to the program; the last check shows the failure
        // handling never removes it.
        system.addDevice({"COM1"});
        system.failAt(c.call, c.use, c.code);
        RunResult result = run("i");
        const std::string& label = c.message;

        EXPECT_TRUE(result.failed) << label;
        EXPECT_EQ(result.code, c.code) << label;
        EXPECT_EQ(InstallerProgram::exitStatus(result), c.exitStatus) << label;
        EXPECT_EQ(out.str(), started + "Installation.\nError:" + c.message + "\n") << label;
        // CallClassInstaller with 5 removes the just-registered device. It is expected once, and
        // only when the failure came after registration and before the driver was in place.
        EXPECT_EQ(system.countCalls("CallClassInstaller(5)"), c.removed ? 1 : 0) << label;
        // The driver list is destroyed only once it was built, that is when enumeration, selection
        // or the second class-installer call failed. A failing DestroyDriverInfoList still logs
        // its own attempt.
        int listDestroyed = c.driverListDestroyed || c.call == Call::DestroyDriverInfoList ? 1 : 0;
        EXPECT_EQ(system.countCalls("DestroyDriverInfoList"), listDestroyed) << label;
        // When GetClassDevs fails there is no set to destroy; otherwise the set is destroyed
        // exactly once.
        EXPECT_EQ(system.countCalls("DestroyDeviceInfoList"), c.call == Call::GetClassDevs ? 0 : 1) << label;
        // The fake keeps a set whose destruction failed, so only that row leaves one open.
        EXPECT_EQ(system.getOpenSets(), c.call == Call::DestroyDeviceInfoList ? 1u : 0u) << label;
        // Only a failure in the very last step, destroying the set, leaves the new device
        // installed.
        EXPECT_EQ(system.getPortDevices().size(), c.portDevices) << label;
        // The other Ports device is never touched.
        EXPECT_TRUE(system.devices[0].present) << label;
    }
}

TEST_F(InstallerCommandsTest, RemovalAndCheckFaults) {
    struct Case {
        const char* command;
        Call call;
        int use;
        std::uint32_t code;
        std::string message;
        std::size_t portDevices; // present afterwards
    };
    // Each row first installs on a fresh system, so a walk meets COM1 first and the new
    // VandrelNorvan device second. With two id calls per device, as the note on the "d" row has
    // it, use 4 for "c" is the reading call of the installed device.
    const Case cases[] = {
        {"d", Call::GetClassDevs, 1, 5, "Error at SetupDiGetClassDevs. Access is denied. (Errorcode:5)", 1},
        // The second call of the first device, the one that reads the ids.
        {"d", Call::GetHardwareIdProperty, 2, 13, "Error at SetupDiGetDeviceRegistryProperty. (Errorcode:13)",
         1},
        {"d", Call::CallClassInstaller, 1, 0, "Error at SetupDiCallClassInstaller. (Errorcode:0)", 1},
        {"d", Call::DestroyDeviceInfoList, 1, 5,
         "Error at SetupDiDestroyDeviceInfoList. Access is denied. (Errorcode:5)", 0},
        {"c", Call::GetClassDevs, 1, 8, "Error at SetupDiGetClassDevs. (Errorcode:8)", 1},
        {"c", Call::GetHardwareIdProperty, 4, 13, "Error at SetupDiGetDeviceRegistryProperty. (Errorcode:13)",
         1},
        {"c", Call::DestroyDeviceInfoList, 1, 6, "Error at SetupDiDestroyDeviceInfoList. (Errorcode:6)", 1},
    };
    for (const Case& c : cases) {
        system = FakeSystem();
        system.errorTexts[5] = "Access is denied.\r\n";
        system.addDevice({"COM1"});
        // Installation must succeed before the fault is armed, so the fault counts uses only from
        // the removal or check on.
        ASSERT_FALSE(run("i").failed);
        system.failAt(c.call, c.use, c.code);
        RunResult result = run(c.command);
        const std::string& label = c.message;

        EXPECT_TRUE(result.failed) << label;
        EXPECT_EQ(result.code, c.code) << label;
        std::string text = out.str();
        std::string line = std::string(c.command) == "d" ? "Deinstallation.\n" : "Check.\n";
        // rfind at position 0 tests only that the text starts with the start line and the
        // command's line.
        EXPECT_EQ(text.rfind(started + line, 0), 0u) << label;
        // 7 is the length of "Error:" plus the final "\n", so the tail compared is exactly the
        // last error line; any HardwareId lines before it go unchecked.
        EXPECT_EQ(text.substr(text.size() - c.message.size() - 7), "Error:" + c.message + "\n") << label;
        // A failed run never prints the finish line.
        EXPECT_EQ(text.find(finished), std::string::npos) << label;
        EXPECT_EQ(system.getOpenSets(), c.call == Call::DestroyDeviceInfoList ? 1u : 0u) << label;
        // A removal that fails only when destroying the set has already removed the device, hence
        // 0 for that row.
        EXPECT_EQ(system.getPortDevices().size(), c.portDevices) << label;
    }
}

TEST_F(InstallerCommandsTest, ExitStatusKeepsFailuresApartFromSuccessAndNotInstalled) {
    struct Case {
        bool failed;
        std::uint32_t code;
        int status;
    };
    // A failed run's status is the low byte of its code, except that 0 and 255 become 1. So 5
    // stays 5, 0xE000020B ends in 0x0B and gives 11, and 256 and 0x1FF end in 0 and 0xFF and give
    // 1. A failure thus never exits with 0, nor with 255, the status a run that did not fail gives
    // for 0xFFFFFFFF.
    const Case cases[] = {
        {false, 0, 0},  {false, 0xFFFFFFFF, 255}, {true, 5, 5},     {true, 0, 1},
        {true, 256, 1}, {true, 0xE000020B, 11},   {true, 0x1FF, 1}, {true, 0xFFFFFFFF, 1},
        {true, 50, 50}, {true, 254, 254},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(InstallerProgram::exitStatus(RunResult{c.failed, c.code}), c.status)
            << c.failed << " " << c.code;
    }
}

// Which package folder each system version takes, and how the driver is installed there.
TEST_F(InstallerCommandsTest, VersionTable) {
    struct Case {
        WindowsVersion version;
        std::optional<std::uint32_t> workstation; // none: the call fails
        const char* folder;                       // null: no package for this system
        bool legacy;
    };
    // Only 5.1, 6.0, 6.1, 6.2 and 6.3 have a folder. For 6.2 and 6.3 the workstation major
    // decides: 10 or 11 selects Windows10, while 6 or a failing call selects Windows8. For 6.1 a
    // workstation major of 10 still gives Windows7, and 10.0 keeps Windows10 even when the call
    // fails.
    const Case cases[] = {
        {{5, 1}, 5u, "WindowsXP", true},
        {{5, 0}, 5u, nullptr, false},
        {{5, 2}, 5u, nullptr, false},
        {{4, 0}, 4u, nullptr, false},
        {{11, 0}, 11u, nullptr, false},
        {{6, 0}, 6u, "WindowsVi", false},
        {{6, 1}, 10u, "Windows7", false},
        {{6, 2}, 10u, "Windows10", false},
        {{6, 3}, 10u, "Windows10", false},
        {{6, 2}, 6u, "Windows8", false},
        {{6, 3}, std::nullopt, "Windows8", false},
        {{6, 3}, 11u, "Windows10", false},
        {{10, 0}, std::nullopt, "Windows10", false},
    };
    for (const Case& c : cases) {
        system = FakeSystem();
        system.version = c.version;
        system.workstationMajor = c.workstation;
        // The fake has no devices here, so each run registers on an empty system.
        RunResult result = run("i");
        std::string label = std::to_string(c.version.major) + "." + std::to_string(c.version.minor) + " / " +
                            (c.workstation ? std::to_string(*c.workstation) : "fails");
        // Without a folder, the run fails with code 50 and a message that names no call, after the
        // device was registered. The device is then removed again and nothing stays open.
        if (c.folder == nullptr) {
            EXPECT_TRUE(result.failed) << label;
            EXPECT_EQ(result.code, 50u) << label;
            EXPECT_EQ(out.str(), started + "Installation.\nError:System error. (Errorcode:50)\n") << label;
            // Registered first, then removed again.
            EXPECT_EQ(system.countCalls("CallClassInstaller(25)"), 1) << label;
            EXPECT_EQ(system.countCalls("CallClassInstaller(5)"), 1) << label;
            EXPECT_TRUE(system.getPortDevices().empty()) << label;
            EXPECT_EQ(system.getOpenSets(), 0u) << label;
            continue;
        }
        ASSERT_FALSE(result.failed) << label << ": " << out.str();
        std::vector<FakeSystem::Device> ports = system.getPortDevices();
        ASSERT_EQ(ports.size(), 1u) << label;
        EXPECT_EQ(ports[0].inf, std::string("/p/Vandrel/64/") + c.folder + "/Vandrel.inf") << label;
        // Version 5.1 installs through a second CallClassInstaller with 2 instead of
        // DriverPackageInstall; every other folder uses DriverPackageInstall.
        EXPECT_EQ(system.countCalls("DriverPackageInstall"), c.legacy ? 0 : 1) << label;
        EXPECT_EQ(system.countCalls("CallClassInstaller(2)"), c.legacy ? 1 : 0) << label;
        // The legacy path must destroy its driver list on success too.
        EXPECT_EQ(system.getOpenDriverLists(), 0u) << label;
    }
}

TEST_F(InstallerCommandsTest, WalksMatchTheFirstHardwareIdInAnyCase) {
    system.addDevice({"COM1"});
    system.addDevice({"vandrelNORVAN"});
    system.addDevice({"Other", "VandrelNorvan"});
    system.addDevice({"VandrelNorvan"}, "{4D36E96D-E325-11CE-BFC1-08002BE10318}"); // a modem, not a port

    // The check succeeds because vandrelNORVAN matches the program's VandrelNorvan regardless of
    // case.
    RunResult check = run("c");
    EXPECT_FALSE(check.failed);
    EXPECT_EQ(check.code, 0u);

    RunResult removal = run("d");
    EXPECT_FALSE(removal.failed);
    // One entry per present Ports device, matching or not; the modem is not looked at.
    EXPECT_EQ(out.str(),
              started + "Deinstallation.\nHardwareId:COM1\nHardwareId:vandrelNORVAN\nHardwareId:Other\n" +
                  finished);
    EXPECT_TRUE(system.devices[0].present);
    // Only the device whose first id matches, in any case, is removed.
    EXPECT_FALSE(system.devices[1].present);
    EXPECT_TRUE(system.devices[2].present) << "a second hardware id does not count";
    // The modem carries the id but is not in the Ports class, so neither walk enumerates it.
    EXPECT_TRUE(system.devices[3].present);

    RunResult again = run("c");
    EXPECT_FALSE(again.failed);
    // After the removal, neither the second-id device nor the modem counts as installed.
    EXPECT_EQ(again.code, InstallerProgram::notInstalled);
}

TEST_F(InstallerCommandsTest, InstallingTwiceGivesTwoDevicesAndOneRemovalTakesBoth) {
    system.addDevice({"COM1"});
    ASSERT_FALSE(run("i").failed);
    // A second installation does not look for an existing device; it registers another.
    ASSERT_FALSE(run("i").failed);
    EXPECT_EQ(system.getPortDevices().size(), 2u);

    ASSERT_FALSE(run("d").failed);
    // Entries follow the order in which the devices were added: COM1, then the two installed
    // devices.
    EXPECT_EQ(out.str(),
              started +
                  "Deinstallation.\nHardwareId:COM1\nHardwareId:VandrelNorvan\nHardwareId:VandrelNorvan\n" +
                  finished);
    EXPECT_TRUE(system.getPortDevices().empty());
    EXPECT_TRUE(system.devices[0].present);

    // Nothing left to remove: the other device's entry only.
    ASSERT_FALSE(run("d").failed);
    EXPECT_EQ(out.str(), started + "Deinstallation.\nHardwareId:COM1\n" + finished);
}

TEST_F(InstallerCommandsTest, AWalkStopsAtTheFirstFailingEnumeration) {
    system.addDevice({"VandrelNorvan"});
    // Failing the first enumeration with code 5 ends the walk as if the list were empty. The
    // removal still succeeds and leaves the device present.
    system.failAt(Call::EnumDeviceInfo, 1, 5);
    RunResult removal = run("d");
    EXPECT_FALSE(removal.failed);
    EXPECT_EQ(out.str(), started + "Deinstallation.\n" + finished);
    EXPECT_EQ(system.getPortDevices().size(), 1u);
}

TEST_F(InstallerCommandsTest, APortsDeviceWithoutHardwareIdsEndsTheWalk) {
    // For a Ports device with no ids, GetHardwareIdProperty fails with invalidData (13). That ends
    // the walk with this error before the VandrelNorvan device after it is reached.
    system.addDevice({});
    system.addDevice({"VandrelNorvan"});
    // "d" runs first and fails, so the device is still there for "c", which fails the same way.
    for (const char* command : {"d", "c"}) {
        RunResult result = run(command);
        EXPECT_TRUE(result.failed) << command;
        EXPECT_EQ(result.code, FakeSystem::invalidData) << command;
        EXPECT_NE(out.str().find("Error:Error at SetupDiGetDeviceRegistryProperty. (Errorcode:13)\n"),
                  std::string::npos)
            << command;
        // The set is destroyed even though the walk failed.
        EXPECT_EQ(system.getOpenSets(), 0u) << command;
        EXPECT_EQ(system.getPortDevices().size(), 1u) << command;
    }
}

TEST_F(InstallerCommandsTest, AnInfPathTooLongFailsAfterTheRegistrationAndRemovesTheDevice) {
    // The directory with its folder fits, the INF path beside it does not.
    std::string directory = "/" + std::string(240, 'd') + "/";
    out.str("");
    InstallPath path(directory + "VandrelInstaller64");
    // Built here instead of through run() because the program path differs from programPath.
    RunResult result = InstallerProgram(system, system, system, out).run(path, {"i"});
    EXPECT_TRUE(result.failed);
    EXPECT_EQ(result.code, 36u);
    EXPECT_EQ(out.str(), started + "Installation.\nError:Error at InstallPath. (Errorcode:36)\n");
    // The failure comes after registration, so the device is removed through CallClassInstaller
    // with 5, as in the other faults after registration.
    EXPECT_EQ(system.countCalls("CallClassInstaller(5)"), 1);
    EXPECT_TRUE(system.getPortDevices().empty());
    EXPECT_EQ(system.getOpenSets(), 0u);
}

} // namespace
} // namespace testing
} // namespace vandrel_installer
