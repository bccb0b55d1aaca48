/*
 * Tests DriverInstaller's version parsing, its choice of installer by Windows version and word
 * size, and its reading of the driver version from device records. They also cover running an
 * installer program, whose exit status becomes a result or a vorn::NativeException. The fixture's
 * TestProgramDir holds the installer file and a Vandrel/state folder, and registerPort writes one
 * device record to the same path there on each call. nativeFailure turns a thrown NativeException
 * into its error code, so each table row can compare failure and result together.
 */
#include "zelsuite/vandrel/DriverInstaller.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "../support/GuiTestSupport.h"
#include "../support/InstallerTestSupport.h"
#include "vandrelinstaller/registry/DeviceRecord.h"
#include "vandrelinstaller/registry/PortDevice.h"
#include "vorn/Exception.h"
#include "zelsuite/common/SuiteException.h"
#include "zelsuite/common/SuiteNls.h"

namespace {

// The error code of the vorn::NativeException that body throws; -1 when it throws none.
int64_t nativeFailure(const std::function<void()>& body) {
    // Only vorn::NativeException is caught, so any other exception escapes and fails the test.
    try {
        body();
    } catch (const vorn::NativeException& e) {
        return e.getErrorCode();
    }
    return -1;
}

TEST(DriverInstallerParseTest, VersionTextsAfterTheirFirstEightCharacters) {
    struct Case {
        std::string text;
        uint32_t version;
    };
    const uint32_t unknown = DriverInstaller::VERSION_UNKNOWN;
    // Going by the rows, the digits after the eighth character are joined and the dots dropped,
    // and reading stops at the first other character: "1.2 beta" gives 12 and "x1" gives 0. A
    // value above 4294967295 gives VERSION_UNKNOWN rather than wrapping.
    const Case cases[] = {
        {"Vandrel 1.0.0.0", 1000},
        {"12345678"
         "1.2.3",
         123},
        {"abcdefgh"
         "2.10",
         210},
        {"Vandrel 1.2 beta", 12},
        {"Vandrel .5.", 5},
        {"Vandrel ", 0}, // eight characters and nothing after them
        {"Vandrel x1", 0},
        {"Vandrel", unknown}, // shorter than the eight characters that are skipped
        {"", unknown},
        {"Vandrel 4.294.967.295", 4294967295u},
        {"Vandrel 4294967296", unknown}, // beyond 32 bits, not wrapped around
        {"Vandrel 99999999999999999999999", unknown},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DriverInstaller::parseDriverVersion(c.text), c.version) << "'" << c.text << "'";
    }
}

TEST(DriverInstallerPathTest, InstallerByVersionAndWordSize) {
    struct Case {
        uint32_t major;
        uint32_t minor;
        bool is64Bit;
        const char* installer; // null: the version is not supported
    };
    // Only 5.1 and 6.0 or later are supported, and 5.1 gets the 32-bit installer even on a 64-bit
    // system; 5.0, 5.2 and 4.0 must throw.
    const Case cases[] = {
        {5, 1, false, "/p/Vandrel/32/VandrelInstaller32"},
        {5, 1, true, "/p/Vandrel/32/VandrelInstaller32"}, // Windows XP has the 32-bit driver only
        {6, 0, false, "/p/Vandrel/32/VandrelInstaller32"},
        {6, 0, true, "/p/Vandrel/64/VandrelInstaller64"},
        {6, 1, true, "/p/Vandrel/64/VandrelInstaller64"},
        {10, 0, true, "/p/Vandrel/64/VandrelInstaller64"},
        {10, 0, false, "/p/Vandrel/32/VandrelInstaller32"},
        {5, 0, true, nullptr},
        {5, 2, true, nullptr},
        {4, 0, false, nullptr},
    };
    // With pSuiteNls cleared, the exception's message is expected as the English text checked
    // below.
    SuiteNls::pSuiteNls = nullptr;
    for (const Case& c : cases) {
        vandrel_installer::WindowsVersion version{c.major, c.minor};
        std::string label = std::to_string(c.major) + "." + std::to_string(c.minor);
        EXPECT_EQ(DriverInstaller::isWindowsVersionSupported(version), c.installer != nullptr) << label;
        if (c.installer != nullptr) {
            EXPECT_EQ(DriverInstaller::getInstallerPath("/p", version, c.is64Bit), c.installer) << label;
            continue;
        }
        try {
            DriverInstaller::getInstallerPath("/p", version, c.is64Bit);
            // Reached only if getInstallerPath returned instead of throwing SuiteException.
            ADD_FAILURE() << label << " has an installer";
        } catch (const SuiteException& e) {
            EXPECT_EQ(e.getMessageId(), 97u) << label;
            EXPECT_EQ(e.getMessage(), "This windows version is not supported.") << label;
        }
    }
}

class DriverInstallerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    std::string installerPath() const { return dir.filePath(INSTALLER_FILE); }

    // Registers a device as the installer does, with the given driver version.
    void registerPort(const std::string& driverVersion) {
        vandrel_registry::DeviceRecord record;
        record.id = "ROOT\\PORTS\\0000";
        record.classGuid = vandrel_registry::portsClassGuid;
        record.description = vandrel_registry::portDescription;
        record.hardwareIds = {vandrel_registry::portHardwareId};
        record.inf = installerPath() + "/../Windows10/Vandrel.inf";
        record.driverDate = "01/01/2024";
        record.driverVersion = driverVersion;
        // The state folder must exist before the record file is written into it.
        std::filesystem::create_directories(dir.filePath("Vandrel/state"));
        dir.write("Vandrel/state/PORTS_0000.device", record.toText());
    }

    TestProgramDir dir;
    DriverInstaller runner;
};

TEST_F(DriverInstallerTest, ThisSystemRunsTheSixtyFourBitInstaller) {
    EXPECT_TRUE(DriverInstaller::isWindowsVersionSupported());
    // The host is expected to count as supported and WOW64, so the chosen path is the fixture's
    // installer file.
    EXPECT_TRUE(runner.isWow64());
    EXPECT_EQ(runner.getInstallerPath(), installerPath());
}

TEST_F(DriverInstallerTest, RealInstallerInstallsChecksAndRemovesThePort) {
    installRealInstaller(dir);
    EXPECT_EQ(runner.getDriverVersion(), 0u);
    // Before installation the check command reports NOT_FOUND, and a version of 0 means no port.
    EXPECT_EQ(runner.runInstaller('c'), DriverInstaller::NOT_FOUND);
    EXPECT_FALSE(runner.checkDriver());

    EXPECT_EQ(runner.installDriver(), 0u);
    EXPECT_EQ(runner.getDriverVersion(), 1000u);
    EXPECT_TRUE(runner.checkDriver());

    EXPECT_EQ(runner.uninstallDriver(), 0u);
    EXPECT_EQ(runner.getDriverVersion(), 0u);
    EXPECT_FALSE(runner.checkDriver());
    // Removing what is not there is no failure.
    EXPECT_EQ(runner.uninstallDriver(), 0u);
}

TEST_F(DriverInstallerTest, RegistryStatesAsDriverVersions) {
    registerPort("2.1.0.7");
    EXPECT_EQ(runner.getDriverVersion(), 2107u);
    // Installed is never read as "not installed", whatever the version says.
    registerPort("0.0.0.0");
    EXPECT_EQ(runner.getDriverVersion(), DriverInstaller::VERSION_UNKNOWN);
    registerPort("beta");
    EXPECT_EQ(runner.getDriverVersion(), DriverInstaller::VERSION_UNKNOWN);
    registerPort("");
    EXPECT_EQ(runner.getDriverVersion(), 0u); // a device without its package is no port
    std::filesystem::remove_all(dir.filePath("Vandrel/state"));
    // A registry that cannot be read: the service cannot open the port either.
    dir.write("Vandrel/state", "not a directory");
    // A state path that is a plain file cannot be read as a registry and yields 0.
    EXPECT_EQ(runner.getDriverVersion(), 0u);
}

TEST_F(DriverInstallerTest, InstallerEndsAsResultsAndFailures) {
    struct Case {
        int exitCode;
        int64_t failure; // -1: none
        uint32_t result;
    };
    // Exit 0 gives result 0 and exit 255 gives NOT_FOUND. Any other exit code is thrown as a
    // NativeException carrying that code, with no result.
    const Case cases[] = {
        {0, -1, 0}, {255, -1, DriverInstaller::NOT_FOUND}, {5, 5, 0}, {1, 1, 0}, {11, 11, 0},
    };
    for (const Case& c : cases) {
        installStandInInstaller(dir, c.exitCode);
        uint32_t result = 0;
        EXPECT_EQ(nativeFailure([&] { result = runner.runInstaller('i'); }), c.failure) << c.exitCode;
        if (c.failure < 0) {
            EXPECT_EQ(result, c.result) << c.exitCode;
        }
    }
    installSignalledInstaller(dir);
    // An installer killed by signal 15 is reported like a shell status, 128 + 15 = 143.
    EXPECT_EQ(nativeFailure([&] { runner.installDriver(); }), 128 + 15);
}

TEST_F(DriverInstallerTest, InstallerGetsItsLetterAloneWithoutConsole) {
    installStandInInstaller(dir, 0);
    const char letters[] = {'i', 'd', 'c'};
    for (char letter : letters) {
        runner.runInstaller(letter);
        EXPECT_EQ(dir.read("ran"),
                  "1|" + installerPath() + "|" + std::string(1, letter) + "|/dev/null|/dev/null\n");
    }
}

TEST_F(DriverInstallerTest, InstallerThatCannotStart) {
    // None at all.
    EXPECT_EQ(nativeFailure([&] { runner.installDriver(); }), ENOENT);
    // Not executable.
    installStandInInstaller(dir, 0);
    std::filesystem::permissions(installerPath(),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(nativeFailure([&] { runner.installDriver(); }), EACCES);
    // Not a program: it is not handed to a shell.
    std::filesystem::permissions(installerPath(), std::filesystem::perms::owner_all);
    dir.write(INSTALLER_FILE, "exit 0\n");
    EXPECT_EQ(nativeFailure([&] { runner.installDriver(); }), ENOEXEC);
}

} // namespace
