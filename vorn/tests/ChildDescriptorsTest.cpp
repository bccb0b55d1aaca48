// Programs started from here get none of this process's descriptors but standard input, output and
// error, whichever starter runs them.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/TempDirectory.h"
#include "vorn/platform/ChildProcess.h"
#include "vorn/platform/ProgramRun.h"

namespace {

using service_test::TempDirectory;

// The descriptors beyond 0 to 2 in a listing of "ls -l /proc/self/fd", as "NUMBER -> TARGET", without
// the one through which ls reads that folder.
std::vector<std::string> inherited(const std::vector<std::string>& listing) {
    const std::regex entry(".* ([0-9]+) -> (.*)");
    const std::regex ownListing("/proc/[0-9]+/fd");
    std::vector<std::string> found;
    for (const std::string& line : listing) {
        std::smatch match;
        if (std::regex_match(line, match, entry) && std::stoi(match[1]) > 2 &&
            !std::regex_match(match[2].str(), ownListing)) {
            found.push_back(match[1].str() + " -> " + match[2].str());
        }
    }
    return found;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    for (std::string::size_type end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

// Holds a file open as any program may, not close-on-exec; whatever this test program inherited
// itself stays open beside it.
class HeldFile {
public:
    explicit HeldFile(const std::string& path) : file(std::fopen(path.c_str(), "w")) {
        EXPECT_NE(file, nullptr);
    }
    ~HeldFile() {
        if (file != nullptr) std::fclose(file);
    }

private:
    std::FILE* file;
};

TEST(ChildDescriptorsTest, ChildProcessPassesOnlyTheStandardDescriptors) {
    TempDirectory directory;
    HeldFile held(directory.file("held"));
    vorn::platform::ChildProcess listing("/bin/ls", {"-l", "/proc/self/fd"});
    ASSERT_EQ(listing.wait(std::chrono::seconds(60)), 0) << listing.getErrors();
    const std::vector<std::string> lines = listing.getLines();
    // ls found its own three.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(inherited(lines), std::vector<std::string>());
}

TEST(ChildDescriptorsTest, ProgramRunPassesOnlyTheStandardDescriptors) {
    TempDirectory directory;
    HeldFile held(directory.file("held"));
    // Its output goes to /dev/null: the shell hands ls a file instead.
    const std::string listed = directory.file("listing");
    uint32_t status = 255;
    ASSERT_EQ(
        vorn::platform::runProgram({"/bin/sh", "-c", "exec /bin/ls -l /proc/self/fd > " + listed}, status),
        0);
    ASSERT_EQ(status, 0u);
    const std::vector<std::string> lines = linesOf(service_test::readFile(listed));
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(inherited(lines), std::vector<std::string>());
}

} // namespace
