// The README's own program on the client library: built by the README's compile line, as it stands,
// against this build's two archives, then run against ZelService on velmora-sim.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/E2eSupport.h"
#include "tests/e2e/StationService.h"
#include "vorn/platform/ChildProcess.h"
#include "vorn/text/DataConverter.h"

namespace {

using e2e::Lines;
using e2e::patience;

// The line without its indent.
std::string trimmed(const std::string& line) {
    return vorn::DataConverter::trimLeft(line, " ");
}

// The README's lines that build a program against the archives of the release build in build/.
Lines compileLines() {
    std::ifstream readme(ZEL_SOURCE_DIR "/README.md");
    Lines found;
    std::string line;
    while (std::getline(readme, line)) {
        if (trimmed(line).compare(0, 15, "g++ -std=c++17 ") == 0) found.push_back(trimmed(line));
    }
    return found;
}

// The code the README's section shows of the program: its indented lines before the compile line.
Lines readmeExcerpt() {
    std::ifstream readme(ZEL_SOURCE_DIR "/README.md");
    Lines found;
    bool inSection = false;
    std::string line;
    while (std::getline(readme, line)) {
        if (line.compare(0, 3, "## ") == 0) inSection = line == "## Your own program with the client library";
        if (!inSection || line.compare(0, 4, "    ") != 0) continue;
        if (trimmed(line).compare(0, 4, "g++ ") == 0) break;
        found.push_back(trimmed(line));
    }
    return found;
}

// Whether the lines come in the file in this order (other lines between them).
bool inOrderIn(const Lines& excerpt, const std::string& path) {
    std::ifstream file(path);
    std::string line;
    std::size_t next = 0;
    while (next < excerpt.size() && std::getline(file, line)) {
        if (trimmed(line) == excerpt[next]) ++next;
    }
    return next == excerpt.size();
}

// The line as this build runs it: its own compiler with its sanitizer flags (the archives of a
// sanitizer build need them), its own directory for build/.
std::string forThisBuild(const std::string& line) {
    std::string command = std::string(ZEL_EXAMPLE_COMPILER) + " " + ZEL_EXAMPLE_FLAGS + line.substr(3);
    const std::string release = " build/";
    for (std::size_t at = command.find(release); at != std::string::npos;
         at = command.find(release, at + 1)) {
        command.replace(at + 1, release.size() - 1, std::string(ZEL_BUILD_DIR) + "/");
    }
    return command;
}

// The word after -o.
std::string outputOf(const std::string& command) {
    const std::size_t option = command.find(" -o ");
    if (option == std::string::npos) return "";
    const std::size_t start = option + 4;
    return command.substr(start, command.find(' ', start) - start);
}

TEST(ClientExampleE2eTest, TheReadmeLineBuildsTheExampleWhichListsTheSystemsAndSwitchesThePower) {
    const Lines lines = compileLines();
    ASSERT_EQ(1u, lines.size()) << "the README holds one compile line";
    const std::string& line = lines[0];
    EXPECT_NE(std::string::npos, line.find(" build/zel_client/libzel_client.a build/vorn/libvorn.a "))
        << line;
    const std::string command = forThisBuild(line);
    // The archives the line names are the ones this build makes.
    EXPECT_NE(std::string::npos,
              command.find(std::string(" ") + ZEL_CLIENT_ARCHIVE + " " + VORN_ARCHIVE + " "))
        << command;
    const Lines excerpt = readmeExcerpt();
    EXPECT_GE(excerpt.size(), 5u);
    EXPECT_TRUE(inOrderIn(excerpt, std::string(ZEL_SOURCE_DIR) + "/docs/examples/client/main.cpp"))
        << "the README shows what the example holds";
    const std::string program = outputOf(command);
    ASSERT_EQ(0u, program.find(std::string(ZEL_BUILD_DIR) + "/")) << command;
    std::remove(program.c_str());

    vorn::platform::ChildProcess compiler("/bin/sh", {"-c", command}, {}, ZEL_SOURCE_DIR);
    ASSERT_EQ(0, compiler.wait(patience)) << command << "\n" << compiler.getErrors();

    e2e::StationService service;
    ASSERT_TRUE(service.start());
    vorn::platform::ChildProcess example(program, {"127.0.0.1", std::to_string(service.port)});
    ASSERT_FALSE(example.awaitLine("Listening.", patience).empty()) << example.getErrors();
    EXPECT_EQ((Lines{"Connected.", "System 1: Velmora USB0", "Heard: track power on",
                     "Track power of system 1: on", "Listening. Enter switches the power off and ends."}),
              example.getLines());
    EXPECT_EQ(e2e::ok + "<Power>1</Power></Response>", service.console("<Query><Power/></Query>"));
    ASSERT_TRUE(service.awaitTrack("power on"));

    // Another client's switch reaches it as an event.
    EXPECT_EQ(e2e::ok + "<Power>0</Power></Response>", service.console("<Set><Power>0</Power></Set>"));
    EXPECT_FALSE(example.awaitLine("Heard: track power off", patience).empty()) << example.getErrors();
    EXPECT_EQ(e2e::ok + "<Power>1</Power></Response>", service.console("<Set><Power>1</Power></Set>"));
    EXPECT_FALSE(example.awaitLine("Heard: track power on", patience, 1).empty()) << example.getErrors();

    // Enter: the power goes off, the connection ends, and so does the program.
    example.send("\n");
    EXPECT_EQ(0, example.wait(patience)) << example.getErrors();
    const Lines all = example.getLines();
    ASSERT_GE(all.size(), 5u);
    EXPECT_EQ(
        (Lines{"Heard: track power off", "Heard: track power on", "Heard: track power off", "Disconnected."}),
        Lines(all.begin() + 5, all.end()));
    EXPECT_EQ(e2e::ok + "<Power>0</Power></Response>", service.console("<Query><Power/></Query>"));
}

} // namespace
