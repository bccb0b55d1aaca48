// The programs' command lines as a newcomer tries them: --help explains and starts nothing, a wrong
// argument of a simulator gets its usage line and exit code 2, and ZelService started with an argument
// it does not understand says so and runs on its defaults.
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/E2eSupport.h"

namespace {

using e2e::patience;
using vorn::platform::ChildProcess;

const char* const zelService = "ZelService";

struct Case {
    const char* program; // a simulator's path, or zelService for the installed service
    std::vector<std::string> arguments;
    int exitCode;
    // Texts the whole standard output must hold (a help text); none: it must be empty.
    std::vector<std::string> output;
    // Standard error exactly; for ZelService, the installation's directory stands for "{dir}".
    std::string errors;
};

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

std::set<std::string> names(const std::string& directory) {
    std::set<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        found.insert(entry.path().filename().string());
    return found;
}

void check(const Case& c) {
    std::string arguments;
    for (const std::string& argument : c.arguments)
        arguments += " '" + argument + "'";
    SCOPED_TRACE(std::string(c.program) + arguments);
    e2e::ServiceInstallation installation;
    const std::string directory = installation.directory.getPath();
    std::unique_ptr<ChildProcess> process =
        c.program == zelService ? installation.start(c.arguments)
                                : std::unique_ptr<ChildProcess>(new ChildProcess(
                                      c.program, c.arguments, {"VORN_DEVICE_DIR=" + directory}, directory));
    EXPECT_EQ(process->wait(patience), c.exitCode);
    const std::string output = joined(process->getLines());
    if (c.output.empty()) {
        EXPECT_EQ(output, "");
    }
    for (const std::string& text : c.output)
        EXPECT_NE(output.find(replaced(text, "{dir}", directory)), std::string::npos) << text << " in\n"
                                                                                      << output;
    EXPECT_EQ(process->getErrors(), c.errors);
    // Nothing was started: no configuration read or written, no device served.
    EXPECT_EQ(names(directory), std::set<std::string>{"ZelService"});
}

TEST(CommandLineTest, HelpExplainsAndAWrongArgumentGetsTheUsage) {
    const std::vector<std::string> serviceHelp = {
        "Usage: ZelService [\"<Meta .../>\"]\n",
        "  LanguageCode ",
        "  XmlMessages ",
        "  ConfigFileName ",
        "  ConsoleInput ",
        "Example:\n  ZelService \"<Meta LanguageCode='DE' XmlMessages='1' ConsoleInput='1'/>\"\n",
        "Configuration file: {dir}/ZelService.xml\n"};
    std::vector<Case> cases = {
        {zelService, {"--help"}, 0, serviceHelp, ""},
        {zelService, {"-h", "<Meta/>"}, 0, serviceHelp, ""},
    };
    const std::vector<std::string> velmoraHelp = {"Usage: velmora-sim <n> [--log <file>]\n",
                                                  "  <n> ",
                                                  "  --log <file> ",
                                                  "ZelUsb<n>-ctl",
                                                  "\nCommands:\n",
                                                  "  short on|off ",
                                                  "  decoder get "};
    const std::string velmoraUsage =
        "usage: velmora-sim <n> [--log <file>]   (velmora-sim --help tells more)\n";
    cases.push_back({VELMORA_SIM_PROGRAM, {"--help"}, 0, velmoraHelp, ""});
    cases.push_back({VELMORA_SIM_PROGRAM, {"-h"}, 0, velmoraHelp, ""});
    for (const std::vector<std::string>& wrong : std::vector<std::vector<std::string>>{
             {}, {"--bogus"}, {"65536"}, {"3", "--log"}, {"3", "--help"}, {"-1"}})
        cases.push_back({VELMORA_SIM_PROGRAM, wrong, 2, {}, velmoraUsage});
    const std::vector<std::string> hsi88Help = {
        "Usage: hsi88-sim com|usb <n> [--version <text>] [--script <file>]\n",
        "  com <n> ",
        "  usb <n> ",
        "  --script <file> ",
        "A script holds the same commands",
        "\nCommands:\n",
        "  contact <module> <contact> <0|1> ",
        "  wait <ms> "};
    const std::string hsi88Usage = "hsi88-sim: usage: hsi88-sim com|usb <n> [--version <text>] [--script "
                                   "<file>]   (hsi88-sim --help tells more)\n";
    cases.push_back({HSI88_SIM_PROGRAM, {"--help"}, 0, hsi88Help, ""});
    for (const std::vector<std::string>& wrong : std::vector<std::vector<std::string>>{
             {}, {"--help", "x"}, {"serial", "1"}, {"usb", "1000"}, {"com", "1", "--script"}})
        cases.push_back({HSI88_SIM_PROGRAM, wrong, 2, {}, hsi88Usage});
    const std::vector<std::string> testdevHelp = {"Usage: testdev-sim [<name>]\n", "  <name> ",
                                                  "$VORN_DEVICE_DIR", "Standard input carries no"};
    const std::string testdevUsage = "usage: testdev-sim [<name>]   (testdev-sim --help tells more)\n";
    cases.push_back({TESTDEV_SIM_PROGRAM, {"--help"}, 0, testdevHelp, ""});
    cases.push_back({TESTDEV_SIM_PROGRAM, {"-h"}, 0, testdevHelp, ""});
    for (const std::vector<std::string>& wrong :
         std::vector<std::vector<std::string>>{{"--bogus"}, {"../ZelUsb3"}, {""}, {"ZelUsb3", "ZelUsb4"}})
        cases.push_back({TESTDEV_SIM_PROGRAM, wrong, 2, {}, testdevUsage});
    for (const Case& c : cases)
        check(c);
}

// Programs that start ZelService may rely on it running whatever they pass: it starts on its
// defaults, or on what it read before an attribute it did not understand, and one line on standard
// error says why.
TEST(CommandLineTest, ZelServiceRunsOnItsDefaultsWithAnArgumentItDoesNotUnderstand) {
    const std::string notUnderstood =
        "ZelService: argument not understood, the defaults are used (ZelService --help shows its form): ";
    struct Given {
        std::string argument;
        std::string ready; // in the language read
        std::string errors;
    };
    const Given cases[] = {
        {"nonsense", "Service is ready.", notUnderstood + "nonsense\n"},
        {"<Meta XmlMessages='1'", "Service is ready.", notUnderstood + "<Meta XmlMessages='1'\n"},
        {"<Other XmlMessages='1'/>", "Service is ready.", notUnderstood + "<Other XmlMessages='1'/>\n"},
        // What ZelSuite would pass with a broken switch: German stays, the rest keeps its defaults, so
        // plain messages and no console input.
        {"<Meta LanguageCode='DE' XmlMessages='maybe' ConsoleInput='1'/>", "Der Dienst ist bereit.",
         "ZelService: attribute XmlMessages='maybe' of the argument not understood; XmlMessages, "
         "ConfigFileName and ConsoleInput keep their defaults (ZelService --help shows its form)\n"},
    };
    for (const Given& c : cases) {
        SCOPED_TRACE(c.argument);
        e2e::ServiceInstallation installation;
        installation.directory.write("ZelService.xml", "<Config/>");
        std::unique_ptr<ChildProcess> process = installation.start({c.argument});
        // Plain-text messages and the file named after the program: the defaults.
        ASSERT_EQ(process->awaitLine(c.ready, patience), c.ready);
        process->signal(ChildProcess::TERMINATE);
        EXPECT_EQ(process->wait(patience), 0);
        EXPECT_EQ(process->getErrors(), c.errors);
    }
}

} // namespace
