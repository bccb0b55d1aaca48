/*
 * Tests InstallPath, which splits a program path into drive, directory, file name and extension
 * and rebuilds it through fullPath. It also names the package folder beside the program through
 * selectOsFolder. It throws a NativeException with code 36 when a part or the whole path is too
 * long. The FakeSystem supplies only the version that selectOsFolder reads.
 */
#include <gtest/gtest.h>

#include <string>

#include "FakeSystem.h"
#include "vandrelinstaller/core/InstallPath.h"
#include "vandrelinstaller/core/NativeException.h"

namespace vandrel_installer {
namespace testing {
namespace {

TEST(InstallPathTest, SplitsLikeTheRuntimeWithEitherSeparator) {
    struct Case {
        const char* path;
        const char* drive;
        const char* directory;
        const char* fileName;
        const char* extension;
    };
    // Both separators end the directory, even when mixed. A drive is a letter and a colon, so
    // "1:/x" keeps "1:" in the directory. The extension starts at the last dot of the file name
    // only, so "/dir.ext/name" has none and ".hidden" is all extension. fullPath gives back every
    // input unchanged.
    const Case cases[] = {
        {"/p/Vandrel/64/VandrelInstaller64", "", "/p/Vandrel/64/", "VandrelInstaller64", ""},
        {"\\p\\Vandrel\\64\\VandrelInstaller64", "", "\\p\\Vandrel\\64\\", "VandrelInstaller64", ""},
        {"C:\\P\\Vandrel\\64\\VandrelInstaller64.exe", "C:", "\\P\\Vandrel\\64\\", "VandrelInstaller64",
         ".exe"},
        {"C:/P/Vandrel/64/VandrelInstaller64.exe", "C:", "/P/Vandrel/64/", "VandrelInstaller64", ".exe"},
        {"/a.b/c\\d/name.tar.gz", "", "/a.b/c\\d/", "name.tar", ".gz"},
        {"/dir.ext/name", "", "/dir.ext/", "name", ""},
        {"name", "", "", "name", ""},
        {"/dir/", "", "/dir/", "", ""},
        {"/dir/.hidden", "", "/dir/", "", ".hidden"},
        {"1:/x", "", "1:/", "x", ""},
        {"", "", "", "", ""},
    };
    for (const Case& c : cases) {
        InstallPath path(c.path);
        EXPECT_EQ(path.drive(), c.drive) << c.path;
        EXPECT_EQ(path.directory(), c.directory) << c.path;
        EXPECT_EQ(path.fileName(), c.fileName) << c.path;
        EXPECT_EQ(path.extension(), c.extension) << c.path;
        EXPECT_EQ(path.fullPath(), c.path) << c.path;
    }
}

TEST(InstallPathTest, FullPathAddsTheSeparatorAndTheDot) {
    InstallPath path("/p/x");
    // A directory without a trailing separator gets "/" added and an extension without a dot gets
    // one, while "\\q\\" and ".inf" are used as given; empty parts add nothing.
    path.setDirectory("/q");
    path.setFileName("Vandrel");
    path.setExtension("inf");
    EXPECT_EQ(path.fullPath(), "/q/Vandrel.inf");
    path.setDirectory("\\q\\");
    path.setExtension(".inf");
    EXPECT_EQ(path.fullPath(), "\\q\\Vandrel.inf");
    path.setDirectory("");
    path.setExtension("");
    EXPECT_EQ(path.fullPath(), "Vandrel");
}

TEST(InstallPathTest, SelectOsFolderNamesThePackageBesideTheProgram) {
    FakeSystem system;
    // Version 6.1 with the default workstation major 10 selects Windows7, as the version table in
    // the commands test also shows.
    system.version = {6, 1};
    InstallPath path("/p/Vandrel/64/VandrelInstaller64");
    path.selectOsFolder(system);
    EXPECT_EQ(path.fullPath(), "/p/Vandrel/64/Windows7/Vandrel.inf");

    InstallPath windows("C:\\P\\Vandrel\\64\\VandrelInstaller64.exe");
    windows.selectOsFolder(system);
    // The folder is appended with "/" even after backslashes.
    EXPECT_EQ(windows.fullPath(), "C:\\P\\Vandrel\\64\\Windows7/Vandrel.inf");
}

TEST(InstallPathTest, PartsBeyondTheirLimitsAreRefused) {
    auto expectTooLong = [](const std::function<void()>& action, const std::string& label) {
        try {
            action();
            ADD_FAILURE() << label << ": no failure";
        } catch (const NativeException& e) {
            EXPECT_EQ(e.getCode(), 36u) << label;
        }
    };
    const std::string longName(256, 'n');
    expectTooLong([] { InstallPath("/" + std::string(300, 'd') + "/VandrelInstaller64"); },
                  "300-character directory");
    expectTooLong([&] { InstallPath("/p/" + longName); }, "256-character file name");
    expectTooLong([&] { InstallPath("/p/x." + longName); }, "256-character extension");
    // Here the directory is 1 + 253 + 1 = 255 characters and the name 255, and both are accepted.
    // Construction does not refuse the 510-character whole; only fullPath checks that.
    EXPECT_NO_THROW(InstallPath("/" + std::string(253, 'd') + "/" + std::string(255, 'n')));

    InstallPath path("/p/x");
    expectTooLong([&] { path.setDirectory(longName); }, "setDirectory");
    expectTooLong([&] { path.setFileName(longName); }, "setFileName");
    expectTooLong([&] { path.setExtension(longName); }, "setExtension");
    // Each setter checks its part before storing it.
    EXPECT_EQ(path.fullPath(), "/p/x") << "a refused part leaves the path as it was";

    // The directory fits, the folder appended to it does not.
    FakeSystem system;
    // The directory is 252 characters. With the default version 10.0 and workstation major 10, the
    // folder Windows10/ adds 10 characters, giving 262, which is refused.
    InstallPath nearlyFull("/" + std::string(250, 'd') + "/VandrelInstaller64");
    expectTooLong([&] { nearlyFull.selectOsFolder(system); }, "directory with folder");

    // Each part fits, the whole path does not.
    InstallPath whole("/" + std::string(200, 'd') + "/" + std::string(100, 'n'));
    // 202 + 100 = 302 characters: each part passes at construction, and only fullPath throws.
    expectTooLong([&] { whole.fullPath(); }, "full path");
}

} // namespace
} // namespace testing
} // namespace vandrel_installer
