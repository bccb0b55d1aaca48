#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "tests/support/TempDirectory.h"
#include "vorn/core/AtomicFile.h"
#include "vorn/core/Exception.h"
#include "vorn/platform/AtomicWrite.h"
#include "vorn/xml/XmlBuilder.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override { target = (directory / "ZelService.xml").string(); }

    static void writePlain(const std::string& path, const std::string& text) {
        std::ofstream out(path, std::ios::binary);
        out << text;
    }

    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::size_t fileCount() const {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(directory), fs::directory_iterator()));
    }

    service_test::TempDirectory own;
    const fs::path directory{own.getPath()};
    std::string target;
};

TEST_F(AtomicFileTest, ReplacesTheFileAndKeepsItsPermissions) {
    writePlain(target, "old");
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    AtomicFile::write(target, "new text");
    EXPECT_EQ(read(target), "new text");
    EXPECT_EQ(fs::status(target).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(fileCount(), 1u);
}

TEST_F(AtomicFileTest, NewFileGetsTheModeOfAnyNewFile) {
    const std::string plain = (directory / "plain").string();
    writePlain(plain, "");
    AtomicFile::write(target, "");
    EXPECT_EQ(read(target), "");
    EXPECT_EQ(fs::status(target).permissions(), fs::status(plain).permissions());
}

TEST_F(AtomicFileTest, MissingDirectoryThrowsAndCreatesNothing) {
    try {
        AtomicFile::write((directory / "missing" / "x.xml").string(), "text");
        FAIL();
    } catch (const NativeException& e) {
        EXPECT_EQ(e.getErrorCode(), 2u); // ENOENT
    }
    EXPECT_EQ(fileCount(), 0u);
}

TEST_F(AtomicFileTest, FailedWriteLeavesTheOldFile) {
    const std::string old = "<Old/>\n";
    writePlain(target, old);
    // The child may write 1000 bytes per file; the new text is longer.
    const std::string path = target;
    int code = platform::runWithFileSizeLimit(1000, [&path]() {
        try {
            AtomicFile::write(path, std::string(5000, 'x'));
            return 0;
        } catch (const NativeException& e) {
            return static_cast<int>(e.getErrorCode());
        }
    });
    EXPECT_EQ(code, 27); // EFBIG
    EXPECT_EQ(read(path), old);
    EXPECT_EQ(fileCount(), 1u);
}

TEST_F(AtomicFileTest, DirectoryThatCannotBeReadStillGetsTheFileAndNoError) {
    writePlain(target, "old");
    // Files may be made in it, but nobody may list it.
    fs::permissions(directory, fs::perms::owner_write | fs::perms::owner_exec | fs::perms::group_write |
                                   fs::perms::group_exec | fs::perms::others_write | fs::perms::others_exec);
    const std::string path = target;
    int code = platform::runUnprivileged([&path]() {
        try {
            AtomicFile::write(path, "new");
            return 0;
        } catch (const NativeException& e) {
            return static_cast<int>(e.getErrorCode());
        }
    });
    fs::permissions(directory, fs::perms::owner_all);
    // Once the new file is in place, a failure would tell the caller that the old one stayed.
    EXPECT_EQ(code, 0);
    EXPECT_EQ(read(path), "new");
    EXPECT_EQ(fileCount(), 1u);
}

TEST_F(AtomicFileTest, MovesAsideToTheFirstFreeNameAndNeverReplacesAFile) {
    const std::string stem = target + ".unread";
    writePlain(stem + ".1", "taken before");
    const std::string contents[] = {std::string("one\0\xFF", 5), "two", "three"};
    const std::string expected[] = {stem, stem + ".2", stem + ".3"};
    for (int i = 0; i < 3; ++i) {
        writePlain(target, contents[i]);
        EXPECT_EQ(AtomicFile::moveToFreeName(target, stem), expected[i]);
        EXPECT_FALSE(fs::exists(target));
    }
    EXPECT_EQ(read(stem), contents[0]);
    EXPECT_EQ(read(stem + ".1"), "taken before");
    EXPECT_EQ(read(stem + ".2"), contents[1]);
    EXPECT_EQ(read(stem + ".3"), contents[2]);
}

TEST_F(AtomicFileTest, AFileThatCannotBeMovedAsideStaysWhereItIs) {
    const std::string stem = target + ".unread";
    try {
        AtomicFile::moveToFreeName(target, stem);
        FAIL();
    } catch (const NativeException& e) {
        EXPECT_EQ(e.getErrorCode(), 2u); // ENOENT
    }
    EXPECT_EQ(fileCount(), 0u);

    // Every name taken: the file stays, and so does every other one.
    writePlain(target, "mine");
    writePlain(stem, "0");
    for (int number = 1; number <= 999; ++number) {
        writePlain(stem + "." + std::to_string(number), std::to_string(number));
    }
    try {
        AtomicFile::moveToFreeName(target, stem);
        FAIL();
    } catch (const NativeException& e) {
        EXPECT_EQ(e.getErrorCode(), 17u); // EEXIST
    }
    EXPECT_EQ(read(target), "mine");
    EXPECT_EQ(read(stem), "0");
    EXPECT_EQ(read(stem + ".999"), "999");
    EXPECT_EQ(fileCount(), 1001u);
}

TEST_F(AtomicFileTest, BuilderWritesTheDocumentIntoAFile) {
    Pointer<XmlElement> main = DynamicPointer<XmlElement>(new XmlElement("Cfg"));
    main->addElement("Port")->addValue("4");
    XmlBuilder builder(main);
    builder.getDocument()->setFormated(true);
    builder.buildFile(target);
    EXPECT_EQ(read(target), "<Cfg>\n\t<Port>4</Port>\n</Cfg>\n");
}

} // namespace
} // namespace vorn
