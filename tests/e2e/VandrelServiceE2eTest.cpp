// VandrelService as a program: its messages and exit code on start and stop, its console requests,
// and a control program on the virtual port driving the simulated layout in either emulation.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/VandrelRig.h"

namespace {

using e2e::bytes;
using e2e::ControlProgram;
using e2e::messageIds;
using e2e::patience;
using e2e::VandrelRig;
using e2e::xmlMessage;
using vorn::platform::ChildProcess;

// Each list holds the message numbers in the order messageIds found them; the lists are compared
// whole, so an extra, missing or reordered message fails the check.
typedef std::vector<unsigned int> Ids;

// No signal is sent here: VandrelService must leave on its own once ZelService, told through its
// console, shuts down, and it must remove the virtual port as it goes.
TEST(VandrelServiceE2eTest, ServesUntilZelServiceEndsAndThenStopsCleanly) {
    VandrelRig rig;
    ASSERT_TRUE(rig.startZelService());
    ASSERT_TRUE(rig.start("IB"));
    ChildProcess& vandrel = *rig.vandrel;
    // The lines are checked by position. start() has already waited for message 1, so these three
    // come before it, and at() throws if a line is missing.
    EXPECT_EQ(xmlMessage(0, "Vandrel-Service 2.13 (2017)"), vandrel.getLines().at(0));
    EXPECT_EQ(xmlMessage(10, "Vandrel-driver connected at " + rig.portPath() + ": Vandrel 1.0.0.0"),
              vandrel.getLines().at(1));
    EXPECT_EQ(xmlMessage(8, "Connected to zel-service 127.0.0.1 at " + std::to_string(rig.port) + "."),
              vandrel.getLines().at(2));
    // The port exists only because the rig ran the installer with "i" before the service opened
    // it.
    EXPECT_TRUE(std::filesystem::exists(rig.portPath()));

    // The console of ZelService ends it; VandrelService hears the connection end and stops by itself.
    rig.zelService->send("<Shutdown/>\n");
    // A zero here comes from the service's own exit after its ZelService connection ended.
    EXPECT_EQ(0, vandrel.wait(patience));
    EXPECT_EQ((Ids{0, 10, 8, 1, 9, 11, 2}), messageIds(vandrel));
    EXPECT_FALSE(std::filesystem::exists(rig.portPath()));
}

// One ZelService serves all five cases, and each case starts a fresh VandrelService in
// rig.vandrel. HANGUP is tried only with console input.
TEST(VandrelServiceE2eTest, StopSignalsEndTheServiceCleanlyWithAndWithoutConsoleInput) {
    VandrelRig rig;
    ASSERT_TRUE(rig.startZelService());
    struct Case {
        bool consoleInput;
        ChildProcess::Signal signal;
    };
    for (const Case& c : {Case{false, ChildProcess::TERMINATE}, Case{false, ChildProcess::INTERRUPT},
                          Case{true, ChildProcess::TERMINATE}, Case{true, ChildProcess::INTERRUPT},
                          Case{true, ChildProcess::HANGUP}}) {
        // Replacing rig.vandrel destroys the previous process object, which has already exited in
        // the case before.
        ASSERT_TRUE(rig.start("6051", c.consoleInput));
        ControlProgram program;
        ASSERT_TRUE(program.open(rig.portPath(), 2400));
        // This counts the earlier "power on" lines so that awaitTrack waits for a new one and not
        // for one left by an earlier case.
        const size_t powerOn = rig.trackWith("power on").size();
        // A count of 0 reads nothing, so the effect is checked only in the track log.
        program.exchange(bytes({96}), 0);
        ASSERT_TRUE(rig.awaitTrack("power on bytes 04 02 01 00", powerOn + 1));
        // The count is taken before the signal, so the line written at the stop is the one
        // awaited.
        const size_t powerOff = rig.trackWith("power off").size();
        rig.vandrel->signal(c.signal);
        // The case's console flag and signal are streamed so that a failure names its case.
        EXPECT_EQ(0, rig.vandrel->wait(patience)) << c.consoleInput << " " << c.signal;
        EXPECT_EQ((Ids{0, 10, 8, 1, 9, 11, 2}), messageIds(*rig.vandrel))
            << c.consoleInput << " " << c.signal;
        // Released at the stop, the emulator switches the track power off.
        EXPECT_TRUE(rig.awaitTrack("power off bytes 04 02 00 00", powerOff + 1))
            << c.consoleInput << " " << c.signal;
        // The path is checked again after the control program's side is closed as well.
        program.port.close();
        EXPECT_FALSE(std::filesystem::exists(rig.portPath()));
    }
}

// Each case sets up the configuration file, starts VandrelService without waiting for readiness
// and expects message 5, whose line starts with notStarted, and exit code 0. File errors stop
// before message 10, mode and system errors come after 8, and without ZelService there is no 8 or
// 9.
TEST(VandrelServiceE2eTest, FailedStartsAreReportedAndEndWithExitCodeZero) {
    VandrelRig rig;
    ASSERT_TRUE(rig.startZelService());
    // The path is both replaced per case and quoted in the expected texts.
    const std::string configFile = rig.installation.directory.file("VandrelService.xml");
    // The wanted text of each case is searched for after this prefix in the same line.
    const std::string notStarted = "<Message Id=\"0005\" Type=\"2\">Service not started. ";
    struct Case {
        const char* name;
        std::string configuration; // empty: no file; "/": a directory in its place
        Ids ids;
        std::string message;
    };
    // Errors found inside the file start with the file's path and a colon.
    const std::string badFile = "Error at configfile. " + configFile + ": ";
    // The failures as written, XML masks included.
    const std::vector<Case> cases = {
        {"no file", "", {0, 5, 2}, "Error while opening the configfile: " + configFile},
        {"a directory in place of the file",
         "/",
         {0, 5, 2},
         "Error while opening the configfile: " + configFile},
        {"other main element", "<Settings/>", {0, 5, 2}, "No configdata inside the configfile."},
        {"no Service",
         "<Config></Config>",
         {0, 5, 2},
         badFile + "Xml-error: Element &apos;Service&apos; missing."},
        {"empty Port",
         "<Config><Service><Port></Port></Service></Config>",
         {0, 5, 2},
         badFile + "Service/Port: Can not convert data. (&apos;&apos; -&gt; unsigned long)"},
        {"Address without Value",
         "<Config><Service><Emulator><FunctionGroup Type=\"Control\"><SystemId>1</SystemId><ProtocolMapping>"
         "<Address>M2</Address></ProtocolMapping></FunctionGroup></Emulator></Service></Config>",
         {0, 5, 2},
         badFile + "Service/Emulator/FunctionGroup[Control]/ProtocolMapping/Address: Xml-error: Attribute "
                   "&apos;Value&apos; missing."},
        {"unknown mode",
         VandrelRig::configuration(rig.port, "IB6051"),
         {0, 10, 8, 5, 9, 11, 2},
         "Error: invalid emulator."},
        {"unknown system",
         VandrelRig::configuration(rig.port, "IB", 7),
         {0, 10, 8, 5, 9, 11, 2},
         "Invalid system-id:7."},
        {"no ZelService", VandrelRig::configuration(freeLoopbackPort(), "ib"), {0, 10, 5, 11, 2}, ""},
    };
    for (const Case& c : cases) {
        // remove_all clears a file or a directory left by the previous case, so "no file" really
        // has none and create_directory can succeed.
        std::filesystem::remove_all(configFile);
        // "/" is a marker and is not written: a directory takes the file's place.
        if (c.configuration == "/") {
            std::filesystem::create_directory(configFile);
        } else if (!c.configuration.empty()) {
            rig.installation.directory.write("VandrelService.xml", c.configuration);
        }
        // startVandrel is used rather than rig.start, which would wait for a ready message these
        // starts never write.
        std::unique_ptr<ChildProcess> vandrel = rig.startVandrel("<Meta XmlMessages='1'/>");
        EXPECT_EQ(0, vandrel->wait(patience)) << c.name;
        EXPECT_EQ(c.ids, messageIds(*vandrel)) << c.name;
        // For "no ZelService" the wanted text is empty, and find("") returns 0, so only the
        // presence of the line is checked.
        const std::string failure = vandrel->awaitLine(notStarted, patience);
        EXPECT_NE(std::string::npos, failure.find(c.message)) << c.name << ": " << failure;
        // No failure leaves the port file behind, even the ones that fail after message 10.
        EXPECT_FALSE(std::filesystem::exists(rig.portPath())) << c.name;
    }

    // The port's path held by another VandrelService.
    ASSERT_TRUE(rig.start("IB"));
    // The first service still holds the port's path when the second one tries to open it.
    std::unique_ptr<ChildProcess> second = rig.startVandrel("<Meta XmlMessages='1'/>");
    EXPECT_EQ(0, second->wait(patience));
    EXPECT_EQ((Ids{0, 5, 2}), messageIds(*second));
    // find returns 0 only when the line begins with the whole expected text.
    EXPECT_EQ(0u, second->awaitLine(notStarted, patience)
                      .find(notStarted + "Error accessing the usb driver. Device or resource busy"));
    // The second service's failure must not take the port away from the first.
    EXPECT_TRUE(std::filesystem::exists(rig.portPath()));
}

// Without the driver installed there is no virtual port to open: the service does not start.
TEST(VandrelServiceE2eTest, StartsOnlyOnceTheVirtualPortIsInstalled) {
    // false skips the installer, so no virtual port is registered.
    VandrelRig rig(false);
    ASSERT_TRUE(rig.startZelService());
    // The configuration is written directly, because rig.start would report the failed start as a
    // test failure.
    rig.installation.directory.write("VandrelService.xml", VandrelRig::configuration(rig.port, "IB"));
    std::unique_ptr<ChildProcess> vandrel = rig.startVandrel("<Meta XmlMessages='1'/>");
    EXPECT_EQ(0, vandrel->wait(patience));
    EXPECT_EQ((Ids{0, 5, 2}), messageIds(*vandrel));
    EXPECT_EQ(
        xmlMessage(
            5, "Service not started. Error accessing the usb driver. No such file or directory (Errorcode:2)",
            2),
        vandrel->getLines().at(1));
    EXPECT_FALSE(std::filesystem::exists(rig.portPath()));

    // The same rig then installs with "i", and the same configuration now starts.
    ASSERT_EQ(0, rig.runInstaller("i"));
    ASSERT_TRUE(rig.start("IB", true));
    EXPECT_EQ("<Response Error=\"0\"><DriverVersion>Vandrel 1.0.0.0</DriverVersion></Response>",
              rig.console("<Query><DriverVersion/></Query>"));
    EXPECT_EQ("<Response Error=\"0\"/>", rig.console("<Shutdown/>"));
    EXPECT_EQ(0, rig.vandrel->wait(patience));
}

// Every console answer is one line starting with "<Response ", and rig.console reads the first one
// after those already counted.
TEST(VandrelServiceE2eTest, ConsoleAnswersQueriesAndStopsOnShutdown) {
    VandrelRig rig;
    ASSERT_TRUE(rig.startZelService());
    ASSERT_TRUE(rig.start("IB", true));
    // The cases hold pairs of a request and its exact answer. Two queries in one request, ended by
    // "\r", answer only the first. A lowercase element and an unknown query are both rejected.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<Query><Version/></Query>", "<Response Error=\"0\"><Version>2.13</Version></Response>"},
        {"<Query><ComPort/></Query>",
         "<Response Error=\"0\"><ComPort>" + rig.portPath() + "</ComPort></Response>"},
        {"<Query><Clients/></Query>", "<Response Error=\"0\"><Clients>0</Clients></Response>"},
        {"<Query><DriverVersion/></Query>",
         "<Response Error=\"0\"><DriverVersion>Vandrel 1.0.0.0</DriverVersion></Response>"},
        {"<Query><Version/><ComPort/></Query>\r", "<Response Error=\"0\"><Version>2.13</Version></Response>"},
        {"<query/>", "<Response Error=\"1\"><Message>Error: command not supported.</Message></Response>"},
        {"<Query><Foo/></Query>",
         "<Response Error=\"1\"><Message>Error: command not supported.</Message></Response>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.second, rig.console(c.first)) << c.first;
    // An unfinished request gets an error answer, and only its start is fixed.
    EXPECT_EQ(0u, rig.console("<Query>").find("<Response Error=\"1\"><Message>"));

    ControlProgram program;
    // The open port counts as one client while it is open.
    ASSERT_TRUE(program.open(rig.portPath(), 38400));
    EXPECT_EQ("<Response Error=\"0\"><Clients>1</Clients></Response>",
              rig.console("<Query><Clients/></Query>"));
    program.close();

    EXPECT_EQ("<Response Error=\"0\"/>", rig.console("<Shutdown/>"));
    // This query is sent after Shutdown was answered.
    rig.vandrel->send("<Query><Version/></Query>\n");
    EXPECT_EQ(0, rig.vandrel->wait(patience));
    EXPECT_EQ((Ids{0, 10, 8, 1, 9, 11, 2}), messageIds(*rig.vandrel));
    // The Shutdown answer must still be fourth from the end, so the later query added no answer
    // line after it.
    EXPECT_EQ("<Response Error=\"0\"/>", rig.vandrel->getLines().at(rig.vandrel->getLines().size() - 4));
    EXPECT_FALSE(std::filesystem::exists(rig.portPath()));
}

// The start-up argument: what was read before an attribute that does not convert holds (German, XML
// messages), the rest keeps its defaults (no console input), and standard error says which.
TEST(VandrelServiceE2eTest, ArgumentKeepsWhatWasReadBeforeAValueThatDoesNotConvert) {
    VandrelRig rig;
    ASSERT_TRUE(rig.startZelService());
    rig.installation.directory.write("VandrelService.xml", VandrelRig::configuration(rig.port, "IB"));
    // ConsoleInput fails to convert, but LanguageCode and XmlMessages were read before it, so the
    // ready message comes in German.
    rig.vandrel = rig.startVandrel("<Meta LanguageCode='DE' XmlMessages='1' ConsoleInput='maybe'/>");
    const std::string ready = xmlMessage(1, "Der Dienst ist bereit.");
    ASSERT_EQ(ready, rig.vandrel->awaitLine(ready, patience)) << rig.vandrel->getErrors();
    // Without console input the end of standard input does not stop it: the port still answers (a 6051
    // feedback read of module 1); a stop signal ends it.
    rig.vandrel->closeInput();
    ControlProgram program;
    ASSERT_TRUE(program.open(rig.portPath(), 38400));
    // Only the length of the answer is checked, because no contact was set.
    EXPECT_EQ(2u, program.exchange(bytes({193}), 2).size());
    program.close();
    // The signal is needed because closing input did not stop it.
    rig.vandrel->signal(ChildProcess::TERMINATE);
    EXPECT_EQ(0, rig.vandrel->wait(patience));
    EXPECT_EQ((Ids{0, 10, 8, 1, 9, 11, 2}), messageIds(*rig.vandrel));
    // Standard error holds this one line and nothing else.
    EXPECT_EQ("VandrelService: attribute ConsoleInput='maybe' of the argument not understood; ConsoleInput "
              "keeps its default\n",
              rig.vandrel->getErrors());
}

// With console input, the end of input is a stop of its own. It gets a clean exit and writes no
// Response line, because no request was ever made.
TEST(VandrelServiceE2eTest, EndOfConsoleInputStopsTheService) {
    VandrelRig rig;
    ASSERT_TRUE(rig.startZelService());
    ASSERT_TRUE(rig.start("6051", true));
    rig.vandrel->closeInput();
    EXPECT_EQ(0, rig.vandrel->wait(patience));
    EXPECT_EQ((Ids{0, 10, 8, 1, 9, 11, 2}), messageIds(*rig.vandrel));
    EXPECT_EQ(0u, e2e::StationService::count(rig.vandrel->getLines(), "<Response "));
}

TEST(VandrelServiceE2eTest, Interface6051DrivesTheLayout) {
    VandrelRig rig;
    ASSERT_TRUE(rig.startZelService());
    ASSERT_TRUE(rig.start("6051"));
    ControlProgram program;
    // The 6051 emulation is opened at 2400 baud; the Intellibox tests use 38400.
    ASSERT_TRUE(program.open(rig.portPath(), 2400));

    program.exchange(bytes({96}), 0);
    EXPECT_TRUE(rig.awaitTrack("power on bytes 04 02 01 00"));
    program.exchange(bytes({30, 5}), 0);
    EXPECT_TRUE(rig.awaitTrack("packet MM loco a=5 f0=1 v=15"));
    program.exchange(bytes({33, 0}), 0);
    // Here awaitTrack waits until the log holds two matching lines.
    EXPECT_TRUE(rig.awaitTrack("packet MM acc module=64 port=7 on", 2));
    program.exchange(bytes({32}), 0);
    EXPECT_TRUE(rig.awaitTrack("packet MM acc module=64 port=7 off"));

    // Before any contact is set, the read answers zeros.
    EXPECT_EQ(bytes({0, 0}), program.exchange(bytes({193}), 2));
    ASSERT_TRUE(rig.contact(1, true));
    // The contact change reaches the port only after passing hsi88-sim and ZelService, so the read
    // is repeated until it shows.
    EXPECT_TRUE(program.exchangeUntil(bytes({193}), bytes({128, 0})));

    // Closing the only client is enough to switch the power off; the service keeps running.
    program.close();
    EXPECT_TRUE(rig.awaitTrack("power off bytes 04 02 00 00"));
}

TEST(VandrelServiceE2eTest, IntelliboxDrivesTheLayoutAndEndsWithZelServicesShutdown) {
    VandrelRig rig;
    ASSERT_TRUE(rig.startZelService());
    ASSERT_TRUE(rig.start("IB"));
    ControlProgram program;
    ASSERT_TRUE(program.open(rig.portPath(), 38400));

    // Only the length of the answer is checked, not its content.
    EXPECT_EQ(2u, program.exchange(bytes({0xC4}), 2).size());
    EXPECT_EQ(bytes({0x00}), program.exchange(bytes({0x58, 0xA7}), 1));
    EXPECT_TRUE(rig.awaitTrack("power on"));
    EXPECT_EQ(bytes({0x80, 0x40}), program.exchange(bytes({0x58, 0xC8}), 2));
    EXPECT_EQ(bytes({0x00}), program.exchange(bytes({0x58, 0xC8}), 1));
    ASSERT_TRUE(rig.contact(1, true));
    // The answer changes only once the contact event has passed through ZelService.
    EXPECT_TRUE(program.exchangeUntil(bytes({0x58, 0xC8}), bytes({0x04})));
    EXPECT_EQ(bytes({0x01, 0x80, 0x00, 0x00}), program.exchange(bytes({0x58, 0xCB}), 4));
    EXPECT_EQ(19u, program.exchange(bytes({0x58, 0xA0}), 19).size());

    // The test ends as the first test does: ZelService's own shutdown also ends VandrelService.
    rig.zelService->send("<Shutdown/>\n");
    EXPECT_EQ(0, rig.vandrel->wait(patience));
    EXPECT_EQ((Ids{0, 10, 8, 1, 9, 11, 2}), messageIds(*rig.vandrel));
    EXPECT_FALSE(std::filesystem::exists(rig.portPath()));
}

// Text lines after the escape character; in P50X-only mode every line is a command without it.
TEST(VandrelServiceE2eTest, IntelliboxTextLinesSwitchPowerAndTheP50Mode) {
    VandrelRig rig;
    ASSERT_TRUE(rig.startZelService());
    ASSERT_TRUE(rig.start("IB"));
    ControlProgram program;
    ASSERT_TRUE(program.open(rig.portPath(), 38400));

    // This counts earlier "power on" lines so that a new one can be awaited.
    const size_t powerOn = rig.trackWith("power on").size();
    const std::string on = "Power is on. \r]";
    EXPECT_EQ(on, program.exchange("xGO\r", on.size()));
    EXPECT_TRUE(rig.awaitTrack("power on bytes 04 02 01 00", powerOn + 1));

    // The two lines after the first have no leading "x" and are still answered, which holds only
    // after the first line.
    const std::vector<std::pair<std::string, std::string>> lines = {
        {"xZzA1\r", "Ok.\r]"},
        {"Y\r", "Power is on.  Stop mode disabled.\r]"},
        {"ZzA0\r", "Ok.\r]"},
    };
    for (const auto& line : lines)
        EXPECT_EQ(line.second, program.exchange(line.first, line.second.size())) << line.first;
    // Back in the mixed mode a byte without the escape is a 6051 command again.
    EXPECT_EQ(bytes({0x00, 0x00}), program.exchange(bytes({193}), 2));
}

// The moment in seconds velmora-sim logged the first line with the text; negative when there is none.
double trackStamp(VandrelRig& rig, const std::string& text) {
    // Each log line starts with its moment in seconds, which stod reads and stops at the first
    // character that is not part of the number.
    std::ifstream file(rig.installation.directory.file("track.log"));
    for (std::string line; std::getline(file, line);)
        if (line.find(text) != std::string::npos) return std::stod(line);
    return -1;
}

// Each step's answer is read from the port, and its packet is awaited in the track log.
TEST(VandrelServiceE2eTest, IntelliboxDrivesLocomotivesAndTurnoutsInBothCommandSets) {
    VandrelRig rig;
    ASSERT_TRUE(rig.startZelService());
    ASSERT_TRUE(rig.start("IB"));
    ControlProgram program;
    ASSERT_TRUE(program.open(rig.portPath(), 38400));
    ASSERT_EQ(bytes({0x00}), program.exchange(bytes({0x58, 0xA7}), 1));
    ASSERT_TRUE(rig.awaitTrack("power on"));

    // Locomotive 3 forwards with F0 at speed 64 (step 7), an emergency stop, and on again at once.
    const std::string drive = bytes({0x58, 0x80, 0x03, 0x00, 0x40, 0x30});
    // The on and off lines of accessory 12 are told apart by this shared prefix.
    const std::string turnout = "packet MM acc module=3 port=7 ";
    const struct {
        std::string command;
        std::string answer;
        std::string track;
    } steps[] = {
        {drive, bytes({0x00}), "packet MM loco a=3 f0=1 v=8"},
        {bytes({0x58, 0x80, 0x03, 0x00, 0x01, 0x30}), bytes({0x00}), "packet MM loco a=3 f0=1 v=0"},
        {drive, bytes({0x00}), "packet MM loco a=3 f0=1 v=8"},
        {"xT 12,g,1\r", "Ok.\r]", turnout + "on"},
        {bytes({0x58, 0x90, 0x05, 0x60}), bytes({0x00}), "packet MM acc module=2 port=0 on"},
    };
    for (const auto& step : steps) {
        // drive repeats, so the count before each step makes the third step wait for a new line
        // and not the first step's.
        const size_t before = rig.trackWith(step.track).size();
        EXPECT_EQ(step.answer, program.exchange(step.command, step.answer.size())) << step.track;
        EXPECT_TRUE(rig.awaitTrack(step.track, before + 1)) << step.track;
    }
    // Accessory 12 goes off by itself after its 5 s.
    ASSERT_TRUE(rig.awaitTrack(turnout + "off"));
    // The bound of 4.5 instead of 5 leaves room for timing. The off line was awaited above, and
    // the on line was awaited in the steps, so neither stamp is -1.
    EXPECT_LE(4.5, trackStamp(rig, turnout + "off") - trackStamp(rig, turnout + "on"));
}

} // namespace
