// The temporary files that a writer killed in the middle of AtomicFile::write leaves beside the file:
// a later start removes those of writers that are gone, and nothing else.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/TempDirectory.h"
#include "vorn/core/AtomicFile.h"
#include "vorn/platform/ChildProcess.h"

namespace vorn {
namespace {

// A process id that no process has any more.
std::string goneProcess() {
    platform::ChildProcess child("/bin/true", {});
    EXPECT_EQ(child.wait(std::chrono::seconds(60)), 0);
    return std::to_string(child.getProcessId());
}

TEST(AtomicFileLeftOversTest, OnlyTheTemporaryFilesOfGoneWritersAreRemoved) {
    service_test::TempDirectory directory;
    // A writer that still runs: it may yet rename its temporary file into place.
    platform::ChildProcess running("/bin/cat", {});
    const std::string live = std::to_string(running.getProcessId());
    const std::string gone = goneProcess();
    const std::string target = directory.file("ZelService.xml");

    const std::vector<std::string> stale = {
        "ZelService.xml.tmp" + gone + ".0",
        "ZelService.xml.tmp" + gone + ".17",
    };
    const std::vector<std::string> kept = {
        "ZelService.xml",
        "ZelService.xml.tmp" + live + ".0",
        // Not of the pattern, or of another file.
        "ZelService.xml.tmp" + gone,
        "ZelService.xml.tmp" + gone + ".",
        "ZelService.xml.tmp" + gone + ".1.bak",
        "ZelService.xml.tmp" + gone + ".x",
        "ZelService.xml.tmp.0",
        "ZelService.xml.tmpx.0",
        "ZelService.xml.tmp-" + gone + ".0",
        "ZelService.xml.tmp99999999999999999999999.0",
        "ZelService.xml.bak",
        "ZelService.xml.tmp" + gone + ".0 copy",
        "Layout2.xml.tmp" + gone + ".0",
        "OldZelService.xml.tmp" + gone + ".0",
        "ZelService.xmltmp" + gone + ".0",
    };
    for (const std::vector<std::string>* names : {&stale, &kept}) {
        for (const std::string& name : *names) {
            std::ofstream(directory.file(name)) << "<Config/>";
        }
    }

    std::vector<std::string> removed = AtomicFile::removeStaleTemporaries(target);

    EXPECT_EQ(std::set<std::string>(removed.begin(), removed.end()),
              (std::set<std::string>{directory.file(stale[0]), directory.file(stale[1])}));
    EXPECT_EQ(directory.names(), std::set<std::string>(kept.begin(), kept.end()));
    // Once the writer has gone, its file is stale too.
    running.closeInput();
    EXPECT_EQ(running.wait(std::chrono::seconds(60)), 0);
    removed = AtomicFile::removeStaleTemporaries(target);
    EXPECT_EQ(removed, std::vector<std::string>{directory.file(kept[1])});
    EXPECT_EQ(directory.names().count(kept[1]), 0u);
    EXPECT_EQ(directory.names().size(), kept.size() - 1);
}

TEST(AtomicFileLeftOversTest, NothingToDoIsNoFailure) {
    service_test::TempDirectory directory;
    EXPECT_TRUE(AtomicFile::removeStaleTemporaries(directory.file("ZelService.xml")).empty());
    EXPECT_TRUE(AtomicFile::removeStaleTemporaries(directory.file("missing/ZelService.xml")).empty());
    // A file written whole leaves nothing to remove.
    AtomicFile::write(directory.file("ZelService.xml"), "<Config/>");
    EXPECT_TRUE(AtomicFile::removeStaleTemporaries(directory.file("ZelService.xml")).empty());
    EXPECT_EQ(directory.names(), std::set<std::string>{"ZelService.xml"});
}

} // namespace
} // namespace vorn
