/*
 * Runs the built installer as a child process inside a temporary installation and checks three
 * things: its printed lines, its exit status and the device files it leaves in the registry state
 * directory. The fixture copies the program and its package into root/Vandrel/64, and each test
 * drives it with command arguments such as i, c and d. finish waits for a child and collects its
 * output. devices and installedPort open a fresh VandrelRegistry on the state directory at each
 * call, so they read the files as they are at that moment. A derived fixture places the
 * installation under an overlong path.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/support/TempDirectory.h"
#include "vandrelinstaller/registry/VandrelRegistry.h"
#include "vorn/platform/ChildProcess.h"

namespace vandrel_installer {
namespace testing {
namespace {

using service_test::TempDirectory;

using vandrel_registry::InstalledPort;
using vandrel_registry::StoredDevice;
using vandrel_registry::VandrelRegistry;

// Generous: only a safety net for a loaded machine and the sanitizer build.
const std::chrono::seconds patience(60);

// The first and last lines of a run that gets going. A failing install ends on its error line
// instead of finished, and an overlong path prints neither line.
const std::string started = "Vandrel-Installer started.";
const std::string finished = "Vandrel-Installer finished.";

// The standard-output lines and exit status of one finished child process.
struct ProgramRun {
    std::vector<std::string> lines;
    int exitStatus;
};

// Waits up to patience, then records a non-fatal failure if anything reached standard error, so a
// test still sees the lines and status.
ProgramRun finish(vorn::platform::ChildProcess& child) {
    int status = child.wait(patience);
    EXPECT_EQ(child.getErrors(), "") << "nothing goes to standard error";
    return ProgramRun{child.getLines(), status};
}

// The installer copied into a temporary installation, as it is shipped: Vandrel/64 with the package
// folder beside it; the other programs would lie in the installation's top directory.
class InstallerProgramTest : public ::testing::Test {
protected:
    // With no argument the installation lives in the fixture's own TempDirectory;
    // LongInstallerPathTest passes a long root instead. create_directories also makes any missing
    // parents of that root.
    explicit InstallerProgramTest(const std::string& top = std::string()) {
        root = top.empty() ? directory.getPath() : top;
        installerDirectory = root + "/Vandrel/64";
        std::filesystem::create_directories(installerDirectory + "/Windows10");
        // std::filesystem::copy_file throws if the target already exists, so every fixture needs a
        // root in which nothing has been copied yet.
        std::filesystem::copy_file(VANDREL_INSTALLER_PROGRAM, installerDirectory + "/VandrelInstaller64");
        std::filesystem::copy_file(VANDREL_INF_SOURCE, installerDirectory + "/Windows10/Vandrel.inf");
    }

    std::string program() const { return installerDirectory + "/VandrelInstaller64"; }

    ProgramRun run(const std::vector<std::string>& arguments) {
        vorn::platform::ChildProcess child(program(), arguments);
        return finish(child);
    }

    // A read code other than 0 is a non-fatal failure, and whatever records were gathered are
    // still returned.
    std::vector<StoredDevice> devices() const {
        std::vector<StoredDevice> stored;
        EXPECT_EQ(VandrelRegistry(VandrelRegistry::stateDirectoryOf(root)).readDevices(stored), 0);
        return stored;
    }

    // 0 and the driver version, or the registry's answer.
    int installedPort(std::string& version) const {
        InstalledPort port;
        // The version is copied even when the code is not 0, so a caller should only trust it
        // after a 0.
        int code = VandrelRegistry(VandrelRegistry::stateDirectoryOf(root)).findInstalledPort(port);
        version = port.driverVersion;
        return code;
    }

    TempDirectory directory;
    std::string root;
    std::string installerDirectory;
};

using Lines = std::vector<std::string>;

// Also with a directory where a device file of the registry would be: it is passed over like a file
// that holds no record.
TEST_F(InstallerProgramTest, InstallCheckRemoveCheck) {
    // Both passes share one fixture. The second pass starts from the state left by the first,
    // whose removal emptied the registry.
    for (bool directoryInTheWay : {false, true}) {
        SCOPED_TRACE(directoryInTheWay ? "a directory in the way" : "an empty registry");
        if (directoryInTheWay) {
            // A directory under the device-file name of id 0000 takes up that id, so this pass's
            // install is expected to claim 0001.
            std::filesystem::create_directories(root + "/Vandrel/state/PORTS_0000.device/inside");
        }
        ProgramRun install = run({"i"});
        EXPECT_EQ(install.lines, (Lines{started, "Installation.", finished}));
        EXPECT_EQ(install.exitStatus, 0);
        std::vector<StoredDevice> stored = devices();
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored[0].record.id, directoryInTheWay ? "ROOT\\PORTS\\0001" : "ROOT\\PORTS\\0000");
        EXPECT_EQ(stored[0].record.description, "Norvane Vandrel");
        EXPECT_EQ(stored[0].record.hardwareIds, Lines{"VandrelNorvan"});
        EXPECT_EQ(stored[0].record.inf, installerDirectory + "/Windows10/Vandrel.inf");
        std::string version;
        ASSERT_EQ(installedPort(version), 0);
        EXPECT_EQ(version, "1.0.0.0");

        ProgramRun check = run({"c"});
        EXPECT_EQ(check.lines, (Lines{started, "Check.", finished}));
        EXPECT_EQ(check.exitStatus, 0);

        ProgramRun removal = run({"d"});
        // The removal lists the hardware id of the device it deletes between its heading and the
        // finished line.
        EXPECT_EQ(removal.lines, (Lines{started, "Deinstallation.", "HardwareId:VandrelNorvan", finished}));
        EXPECT_EQ(removal.exitStatus, 0);
        EXPECT_TRUE(devices().empty());
        EXPECT_EQ(installedPort(version), ENOENT);

        ProgramRun none = run({"c"});
        EXPECT_EQ(none.lines, (Lines{started, "Check.", finished}));
        // A check with no installed port prints the same lines as a successful one; only the exit
        // status, 255, tells them apart.
        EXPECT_EQ(none.exitStatus, 255);

        // An upper-case I, an empty argument and no argument all print only the framing lines,
        // exit with 0 and leave the registry empty.
        for (const Lines& arguments : {Lines{"I"}, Lines{""}, Lines{}}) {
            ProgramRun nothing = run(arguments);
            EXPECT_EQ(nothing.lines, (Lines{started, finished})) << arguments.size();
            EXPECT_EQ(nothing.exitStatus, 0);
        }
        EXPECT_TRUE(devices().empty());
    }
}

TEST_F(InstallerProgramTest, APackageMissingOrForeignLeavesNoDevice) {
    struct Case {
        const char* label;
        const char* inf; // null: no file
        std::string error;
        int exitStatus;
    };
    // In each case the install stops after its error line, with no finished line, and the exit
    // status equals the error code it printed.
    const Case cases[] = {
        {"no package", nullptr,
         "Error:Error at DriverPackageInstall. No such file or directory (Errorcode:2)", 2},
        {"a modem's package", "[Version]\nClass=Modem\nDriverVer=01/02/2025,1.0\n",
         "Error:Error at DriverPackageInstall. Invalid argument (Errorcode:22)", 22},
    };
    for (const Case& c : cases) {
        // std::filesystem::remove returns false without throwing when the file is already gone,
        // which happens on the second pass.
        std::filesystem::remove(installerDirectory + "/Windows10/Vandrel.inf");
        if (c.inf != nullptr) {
            directory.write("Vandrel/64/Windows10/Vandrel.inf", c.inf);
        }
        ProgramRun install = run({"i"});
        EXPECT_EQ(install.lines, (Lines{started, "Installation.", c.error})) << c.label;
        EXPECT_EQ(install.exitStatus, c.exitStatus) << c.label;
        EXPECT_TRUE(devices().empty()) << c.label;
    }
}

TEST_F(InstallerProgramTest, ThePackageOfTheRealDirectoryWhateverTheCallerSays) {
    // Through a symbolic link in another directory.
    TempDirectory elsewhere;
    // The link lives outside the installation, so a successful install shows the package is not
    // searched for beside the link.
    std::filesystem::create_symlink(program(), elsewhere.file("VandrelInstaller64"));
    vorn::platform::ChildProcess linked(elsewhere.file("VandrelInstaller64"), {"i"});
    EXPECT_EQ(finish(linked).exitStatus, 0);

    // With an argv[0] that names a directory holding another package.
    elsewhere.write("Windows10/Vandrel.inf", "[Version]\nClass=Modem\n");
    // bash's exec -a sets argv[0] to a path inside elsewhere, which holds a modem package. Here $0
    // is the real program and $1 is elsewhere's path.
    vorn::platform::ChildProcess forged(
        "/bin/bash", {"-c", "exec -a \"$1/VandrelInstaller64\" \"$0\" i", program(), elsewhere.getPath()});
    ProgramRun forgedRun = finish(forged);
    EXPECT_EQ(forgedRun.lines, (Lines{started, "Installation.", finished}));
    EXPECT_EQ(forgedRun.exitStatus, 0);

    // One device comes from the symlink run and one from the forged run. Both point at the real
    // installation's package, and neither run created state under elsewhere.
    std::vector<StoredDevice> stored = devices();
    ASSERT_EQ(stored.size(), 2u);
    for (const StoredDevice& device : stored) {
        EXPECT_EQ(device.record.inf, installerDirectory + "/Windows10/Vandrel.inf");
    }
    EXPECT_FALSE(std::filesystem::exists(elsewhere.file("state")));
    EXPECT_FALSE(std::filesystem::exists(elsewhere.file("Vandrel")));
}

TEST_F(InstallerProgramTest, TwoInstallationsAtOnce) {
    const int rounds = 5;
    for (int round = 0; round < rounds; ++round) {
        // Both children are started before either is waited on, so their installs overlap.
        std::unique_ptr<vorn::platform::ChildProcess> first(
            new vorn::platform::ChildProcess(program(), {"i"}));
        std::unique_ptr<vorn::platform::ChildProcess> second(
            new vorn::platform::ChildProcess(program(), {"i"}));
        EXPECT_EQ(finish(*first).exitStatus, 0);
        EXPECT_EQ(finish(*second).exitStatus, 0);
    }
    std::vector<StoredDevice> stored = devices();
    // Five rounds of two installs give 10 devices, and the set below checks that all 10 ids
    // differ.
    ASSERT_EQ(stored.size(), static_cast<std::size_t>(2 * rounds));
    std::set<std::string> ids;
    for (const StoredDevice& device : stored) {
        ids.insert(device.record.id);
        EXPECT_EQ(device.record.driverVersion, "1.0.0.0") << device.fileName;
        // Each file's bytes equal the serialized form of the record parsed from it, so no file was
        // left partly written.
        EXPECT_EQ(directory.read("Vandrel/state/" + device.fileName), device.record.toText());
    }
    EXPECT_EQ(ids.size(), stored.size());
    // Nothing but the device files.
    std::size_t files = 0;
    // Every entry must carry a device-file name, so no temporary or claim files of another form
    // remain.
    for (const auto& entry : std::filesystem::directory_iterator(directory.file("Vandrel/state"))) {
        EXPECT_TRUE(VandrelRegistry::isDeviceFileName(entry.path().filename().string())) << entry.path();
        ++files;
    }
    EXPECT_EQ(files, stored.size());

    // A single removal run deletes all 10 devices.
    ProgramRun removal = run({"d"});
    EXPECT_EQ(removal.exitStatus, 0);
    EXPECT_TRUE(devices().empty());
}

// An installation whose directory is longer than the installer allows.
class LongInstallerPathTest : public InstallerProgramTest {
protected:
    LongInstallerPathTest() : InstallerProgramTest(longRoot()) {}

    // The static base outlives the fixture, keeping its directory in place when the constructor
    // uses the path. The root is base, then a 200-character component, then a 100-character one,
    // and each component stays short enough to be created.
    static std::string longRoot() {
        static TempDirectory base;
        return base.getPath() + "/" + std::string(200, 'a') + "/" + std::string(100, 'b');
    }
};

TEST_F(LongInstallerPathTest, EndsWithNameTooLong) {
    ProgramRun install = run({"i"});
    // The run prints only the InstallPath error, ENAMETOOLONG (36), without even the started line,
    // and exits with that code.
    EXPECT_EQ(install.lines, (Lines{"Error:Error at InstallPath. File name too long (Errorcode:36)"}));
    EXPECT_EQ(install.exitStatus, 36);
    EXPECT_FALSE(std::filesystem::exists(root + "/Vandrel/state"));
}

} // namespace
} // namespace testing
} // namespace vandrel_installer
