/*
 * Checks how InfFile reads a driver package. It first reads the shipped package for its version,
 * date and hardware-id match. A table of texts is then written in turn to one temporary file, and
 * each is read by a fresh InfFile, where the returned code is 0 for accepted and EINVAL for
 * refused. Last come the file-system errors and a size limit.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/TempDirectory.h"
#include "vandrelinstaller/linux/InfFile.h"

namespace vandrel_installer {
namespace testing {
namespace {

using service_test::TempDirectory;

// Reads the whole shipped file as bytes. If it cannot be opened, the stream yields nothing and the
// string is empty, so the "shipped" case below would then fail like "empty".
std::string shippedInf() {
    std::ifstream in(VANDREL_INF_SOURCE, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(InfFileTest, TheShippedPackage) {
    InfFile inf;
    ASSERT_EQ(inf.read(VANDREL_INF_SOURCE), 0);
    EXPECT_EQ(inf.getDriverVersion(), "1.0.0.0");
    EXPECT_FALSE(inf.getDriverDate().empty());
    // The match ignores case, so "vandrelnorvan" matches the package's VandrelNorvan, and one
    // matching id in the list is enough.
    EXPECT_TRUE(inf.matches({"COM1", "vandrelnorvan"}));
    EXPECT_FALSE(inf.matches({"COM1"}));
}

TEST(InfFileTest, PackagesForThePortAndOthers) {
    struct Case {
        const char* label;
        std::string text;
        int code;
    };
    const std::string version = "[Version]\nClass=Ports\nDriverVer=01/02/2025,2.3.4.5\n";
    const std::string models =
        "[Manufacturer]\n%M%=Maker,NTamd64\n[Maker.NTamd64]\n%D%=Install,VandrelNorvan\n";
    // Together the rows fix the rules. Class must be Ports in any case, with or without quotes.
    // DriverVer needs a date and a version of at most four dot-separated parts, each below 65536.
    // The id must stand after the install section, in a models section that a Manufacturer entry
    // names, with or without its decoration. A ';' starts a comment except inside quotes, as the
    // key "A; B" shows.
    const Case cases[] = {
        {"shipped", shippedInf(), 0},
        {"minimal", version + models, 0},
        {"any case, comments, quotes, CRLF",
         " [ VERSION ] ; the version\r\nclass = \"ports\"\r\nDRIVERVER = 01/02/2025 , 2.3.4.5 ; date, "
         "version\r\n"
         "[manufacturer]\r\n\"Maker\" = maker\r\n[MAKER]\r\n\"A; B\" = Install, Other, \"vandrelNORVAN\"\r\n",
         0},
        {"undecorated models section",
         version + "[Manufacturer]\nM=Maker\n[Maker]\nD=Install,VandrelNorvan\n", 0},
        {"byte order mark", "\xEF\xBB\xBF" + version + models, 0},
        {"another class", "[Version]\nClass=Modem\nDriverVer=01/02/2025,2.3.4.5\n" + models, EINVAL},
        {"no class", "[Version]\nDriverVer=01/02/2025,2.3.4.5\n" + models, EINVAL},
        {"other hardware ids only", version + "[Manufacturer]\nM=Maker\n[Maker]\nD=Install,COM1\n", EINVAL},
        {"the id only as install section", version + "[Manufacturer]\nM=Maker\n[Maker]\nD=VandrelNorvan\n",
         EINVAL},
        {"models section not named by a maker",
         version + "[Manufacturer]\nM=Maker\n[Other]\nD=I,VandrelNorvan\n", EINVAL},
        {"id commented out", version + "[Manufacturer]\nM=Maker\n[Maker]\nD=Install ; ,VandrelNorvan\n",
         EINVAL},
        {"no DriverVer", "[Version]\nClass=Ports\n" + models, EINVAL},
        {"DriverVer without version", "[Version]\nClass=Ports\nDriverVer=01/02/2025\n" + models, EINVAL},
        {"DriverVer with a bad version", "[Version]\nClass=Ports\nDriverVer=01/02/2025,1.x\n" + models,
         EINVAL},
        {"DriverVer with a part too large", "[Version]\nClass=Ports\nDriverVer=01/02/2025,65536\n" + models,
         EINVAL},
        {"DriverVer with five parts", "[Version]\nClass=Ports\nDriverVer=01/02/2025,1.2.3.4.5\n" + models,
         EINVAL},
        {"empty", "", EINVAL},
    };
    TempDirectory directory;
    for (const Case& c : cases) {
        directory.write("Vandrel.inf", c.text);
        InfFile inf;
        EXPECT_EQ(inf.read(directory.file("Vandrel.inf")), c.code) << c.label;
    }
    // One InfFile is reused for the three reads that follow, since each checks only the returned
    // code.
    InfFile inf;
    EXPECT_EQ(inf.read(directory.file("missing.inf")), ENOENT);
    EXPECT_EQ(inf.read(directory.getPath()), EISDIR);
    // 2 << 20 is 2,097,152 semicolons appended to a valid package; they form a trailing comment,
    // so the EINVAL comes from the size and not from the content.
    directory.write("big.inf", version + models + std::string(2 << 20, ';'));
    EXPECT_EQ(inf.read(directory.file("big.inf")), EINVAL);
}

} // namespace
} // namespace testing
} // namespace vandrel_installer
