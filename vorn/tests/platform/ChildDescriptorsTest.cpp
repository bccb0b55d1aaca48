// Programs started from here get none of this process's descriptors but standard input, output and
// error, whichever starter runs them.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/TempDirectory.h"
#include "vorn/platform/ChildProcess.h"
#include "vorn/platform/ProgramRun.h"

namespace {

using service_test::TempDirectory;

// The descriptors beyond 0 to 2 in a listing of "ls -l /proc/self/fd", as "NUMBER -> TARGET", without
// the one through which ls reads that folder (its target /proc/PID/fd).
std::vector<std::string> inherited(const std::vector<std::string>& listing) {
    const std::string arrow = " -> ";
    std::vector<std::string> found;
    for (const std::string& line : listing) {
        const std::string::size_type at = line.find(arrow);
        if (at == std::string::npos) continue;
        const std::string number = line.substr(line.rfind(' ', at - 1) + 1, at - line.rfind(' ', at - 1) - 1);
        const std::string target = line.substr(at + arrow.size());
        const bool ownListing = target.compare(0, 6, "/proc/") == 0 && target.size() > 9 &&
                                target.compare(target.size() - 3, 3, "/fd") == 0 &&
                                target.find_first_not_of("0123456789", 6) == target.size() - 3;
        if (std::stoi(number) > 2 && !ownListing) found.push_back(number + arrow + target);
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
