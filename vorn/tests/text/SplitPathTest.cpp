/*
 * Checks SplitPath, which splits a path into drive, directory, file name and extension and joins
 * them again with getFullPath. The table checks that splitting and joining gives the original text
 * back, with an empty drive for these paths. The other tests set parts one by one and check the
 * joined text.
 */
#include "vorn/text/SplitPath.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct SplitCase {
    const char* path;
    const char* directory;
    const char* fileName;
    const char* extension;
};

class SplitPathSplit : public ::testing::TestWithParam<SplitCase> {};

// The extension starts at the last dot of the file name only. "ZelService.tar.gz" yields ".gz", a
// dot in the directory does not count, and ".hidden" is all extension.
TEST_P(SplitPathSplit, TakesPathApartAndJoinsItAgain) {
    const SplitCase& c = GetParam();
    vorn::SplitPath path(c.path);
    EXPECT_EQ("", path.getDrive());
    EXPECT_EQ(c.directory, path.getDirectory());
    EXPECT_EQ(c.fileName, path.getFileName());
    EXPECT_EQ(c.extension, path.getExtension());
    EXPECT_EQ(c.path, path.getFullPath());
}

INSTANTIATE_TEST_SUITE_P(
    Paths, SplitPathSplit,
    ::testing::Values(SplitCase{"/opt/x/ZelService", "/opt/x/", "ZelService", ""},
                      SplitCase{"/opt/x/ZelService.exe", "/opt/x/", "ZelService", ".exe"},
                      SplitCase{"ZelService.tar.gz", "", "ZelService.tar", ".gz"},
                      SplitCase{"/opt/x.d/ZelService", "/opt/x.d/", "ZelService", ""},
                      SplitCase{"/opt/x/", "/opt/x/", "", ""}, SplitCase{"/", "/", "", ""},
                      SplitCase{".hidden", "", "", ".hidden"}, SplitCase{"", "", "", ""}));

TEST(SplitPath, ReplacedNameAndExtensionGiveTheFileBesideTheProgram) {
    vorn::SplitPath path("/opt/x/ZelService");
    // A missing dot is added and a given one kept, so "xml" and ".xml" both join as ".xml".
    path.setExtension("xml");
    EXPECT_EQ("/opt/x/ZelService.xml", path.getFullPath());

    path.setFileName("VandrelService");
    path.setExtension(".xml");
    EXPECT_EQ("/opt/x/VandrelService.xml", path.getFullPath());
}

TEST(SplitPath, JoiningAddsTheMissingSeparatorAndIgnoresTheDrive) {
    vorn::SplitPath path("");
    path.setDrive("C:");
    // A directory without a trailing '/' gets one inserted on joining. The drive is stored but
    // left out of the full path.
    path.setDirectory("/var/lib/zel");
    path.setFileName("memory");
    path.setExtension("dat");
    EXPECT_EQ("C:", path.getDrive());
    EXPECT_EQ("/var/lib/zel/memory.dat", path.getFullPath());
}

TEST(SplitPath, AllPartsEmptyJoinToTheEmptyText) {
    vorn::SplitPath path("/opt/x/ZelService.exe");
    path.setDirectory("");
    path.setFileName("");
    path.setExtension("");
    EXPECT_EQ("", path.getFullPath());
}

TEST(SplitPath, LongPartsAreNeitherCutNorRejected) {
    // A 400-character directory and a 300-character name are kept whole in both directions.
    const std::string directory = "/" + std::string(400, 'd') + "/";
    const std::string name(300, 'n');
    vorn::SplitPath path(directory + name + ".xml");
    EXPECT_EQ(directory, path.getDirectory());
    EXPECT_EQ(name, path.getFileName());
    EXPECT_EQ(directory + name + ".xml", path.getFullPath());

    const std::string extension = "." + std::string(300, 'e');
    path.setExtension(extension);
    EXPECT_EQ(extension, path.getExtension());
    EXPECT_EQ(directory + name + extension, path.getFullPath());
}

} // namespace
