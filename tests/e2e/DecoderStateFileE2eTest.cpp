// ZelService with a decoder state file that does not read: the file is kept beside, byte for byte,
// the station runs with what was read and writes that to a new state file at once and at its stops.
// Where the file cannot be moved aside, it stays as it is and the states are not saved.
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/e2e/E2eSupport.h"
#include "tests/e2e/StationService.h"
#include "tests/support/LineClient.h"
#include "tests/support/TempDirectory.h"

namespace {

namespace fs = std::filesystem;

using e2e::Lines;
using e2e::patience;
using e2e::StationService;
using e2e::xmlMessage;
using service_test::readFile;

const std::string saving = "<SaveDecoderStates>1</SaveDecoderStates>";
const std::string switchSix = "<Set><Decoder Address=\"6\" Protocol=\"M\" Port=\"1\">1</Decoder></Set>";
const std::string six = "\t<Decoder Address=\"6\" Protocol=\"M\" Port=\"1\">1</Decoder>\n";

const std::string loadError = "<Message Id=\"0032\" Type=\"2\">Error loading decoderstates: ";

// A state file of these entries, as the service writes it.
std::string stateFileOf(const std::string& entries) {
    return entries.empty() ? "<Decoders/>\n" : "<Decoders>\n" + entries + "</Decoders>\n";
}

std::set<std::string> names(const StationService& service) {
    std::set<std::string> found;
    for (const fs::directory_entry& entry :
         fs::directory_iterator(service.installation.directory.getPath())) {
        const std::string name = entry.path().filename().string();
        if (name.compare(0, 15, "ZelDecoderState") == 0) {
            found.insert(name);
        }
    }
    return found;
}

std::string keptMessage(const std::string& path) {
    return xmlMessage(66, "The decoderfile that was not read whole is kept as " + path, 2);
}

// The lines of the service from a load report on (the first, or the one after skipLoads), up to the
// station's ready message.
Lines startReport(StationService& service, std::size_t skipLoads = 0) {
    Lines report;
    bool inside = false;
    std::size_t loads = 0;
    for (const std::string& line : service.process->getLines()) {
        if (line.compare(0, 17, "<Message Id=\"0032") == 0 && loads++ == skipLoads) {
            inside = true;
        }
        if (inside && line.compare(0, 17, "<Message Id=\"0009") == 0) {
            break;
        }
        if (inside) {
            report.push_back(line);
        }
    }
    return report.empty() ? Lines{"(no load report)"} : report;
}

TEST(DecoderStateFileE2eTest, AFileThatDoesNotReadIsKeptAndTheStopWritesWhatWasRead) {
    struct Case {
        const char* name;
        std::string file;
        std::string report; // the load's report, "" where its text is the parser's own
        std::string read;   // the entries read, as the state file holds them
    };
    const std::string good = "\t<Decoder Address=\"1\" Protocol=\"M\" Port=\"0\">1</Decoder>\n";
    const Case cases[] = {
        {"cut short", "<Decoders>\n" + good + good + "\t<Decoder Address=\"3\" Proto", "", ""},
        {"wrong main element", "<Decoderz>\n" + good + "</Decoderz>\n",
         xmlMessage(32, "Error loading decoderstates: Error: DECODERS-Tag missing.", 2), ""},
        {"second entry without protocol",
         "<Decoders>\n" + good + "\t<Decoder Address=\"2\" Port=\"1\">1</Decoder>\n</Decoders>\n", "", good},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StationService service;
        const std::string path = service.installation.directory.file("ZelDecoderState.xml");
        service.installation.directory.write("ZelDecoderState.xml", c.file);
        ASSERT_TRUE(service.start({}, saving));

        const Lines report = startReport(service);
        ASSERT_EQ(2u, report.size()) << service.process->getErrors();
        if (c.report.empty()) {
            EXPECT_EQ(0u, report[0].find(loadError)) << report[0];
        } else {
            EXPECT_EQ(c.report, report[0]);
        }
        EXPECT_EQ(keptMessage(path + ".unread"), report[1]);
        EXPECT_EQ(c.file, readFile(path + ".unread"));
        // What was read is in the state file before the station serves anything.
        EXPECT_EQ(stateFileOf(c.read), readFile(path));

        EXPECT_EQ(0u, service.console("<Set><Power>1</Power></Set>").find(e2e::ok));
        EXPECT_EQ(0u, service.console(switchSix).find(e2e::ok));
        service.stopService();
        EXPECT_EQ(0, service.process->wait(patience));
        EXPECT_TRUE(service.messages("0035").empty());
        EXPECT_EQ(stateFileOf(c.read + six), readFile(path));
        EXPECT_EQ(c.file, readFile(path + ".unread"));
        EXPECT_EQ((std::set<std::string>{"ZelDecoderState.xml", "ZelDecoderState.xml.unread"}),
                  names(service));
    }
}

TEST(DecoderStateFileE2eTest, ALaterUnreadFileIsKeptBesideTheFirstAndARestartSavesWhatWasRead) {
    StationService service;
    const std::string path = service.installation.directory.file("ZelDecoderState.xml");
    service.installation.directory.write("ZelDecoderState.xml", "<Decoders>");
    ASSERT_TRUE(service.start({}, saving));
    ASSERT_EQ(keptMessage(path + ".unread"), startReport(service).back());
    service.stopService();

    // The next start, with another file that does not read.
    const std::string second = "<Decoders><Decoder Address=\"4\" Protocol=\"D\" Port=\"0\">1</Decoder>"
                               "<Decoder Address=\"x\" Protocol=\"M\"/></Decoders>";
    service.installation.directory.write("ZelDecoderState.xml", second);
    ASSERT_TRUE(service.startService(saving));
    EXPECT_EQ(keptMessage(path + ".unread.1"), startReport(service).back());
    EXPECT_EQ("<Decoders>", readFile(path + ".unread"));
    EXPECT_EQ(second, readFile(path + ".unread.1"));

    // A restart, from a client as ZelSuite's settings dialog sends it, writes what the station holds
    // and reads it back whole: nothing more is kept.
    LineClient client(service.port);
    EXPECT_EQ(0u, e2e::request(client, "<Set><Power>1</Power></Set>").find(e2e::ok));
    EXPECT_EQ(0u, e2e::request(client, switchSix).find(e2e::ok));
    EXPECT_EQ("<Response Errors=\"0\" System=\"1\"/>", e2e::request(client, "<Restart System=\"1\"/>"));
    EXPECT_EQ("<Decoders>\n\t<Decoder Address=\"4\" Protocol=\"D\" Port=\"0\">1</Decoder>\n" + six +
                  "</Decoders>\n",
              readFile(path));
    EXPECT_EQ(
        "<Response Errors=\"0\" System=\"1\"><Decoder Address=\"4\" Protocol=\"D\" Port=\"0\">1</Decoder>"
        "</Response>",
        e2e::request(client, "<Query><Decoder Address=\"4\" Protocol=\"D\"/></Query>"));
    EXPECT_EQ(1u, service.messages("0066").size());
    EXPECT_TRUE(service.messages("0067").empty());
    EXPECT_EQ((std::set<std::string>{"ZelDecoderState.xml", "ZelDecoderState.xml.unread",
                                     "ZelDecoderState.xml.unread.1"}),
              names(service));
}

// The service runs in a mount namespace of its own in which its directory is read-only: nothing there
// can be renamed, created or replaced, while the station's device in it still answers.
TEST(DecoderStateFileE2eTest, AFileThatCannotBeKeptStaysByteForByteAndTheConsoleSaysWhy) {
    StationService service;
    const std::string directory = service.installation.directory.getPath();
    const std::string path = service.installation.directory.file("ZelDecoderState.xml");
    std::vector<std::string> launcher = {"/usr/bin/unshare",
                                         ::geteuid() == 0 ? "-m" : "-rm",
                                         "--",
                                         "/bin/sh",
                                         "-c",
                                         "/bin/mount --bind -o ro \"$0\" \"$0\" && exec \"$@\"",
                                         directory};
    {
        std::vector<std::string> probe(launcher.begin() + 1, launcher.end());
        probe.push_back("/bin/true");
        vorn::platform::ChildProcess check(launcher[0], probe);
        if (check.wait(patience) != 0) {
            GTEST_SKIP() << "no mount namespace of its own for this user: " << check.getErrors();
        }
    }
    const std::string broken = "<Decoders>\n\t<Decoder Address=\"1\" Protocol=\"M\" Port=\"0\">1</Decoder>\n";
    service.installation.directory.write("ZelDecoderState.xml", broken);
    service.installation.launcher = launcher;
    ASSERT_TRUE(service.start({}, saving));

    const std::string notKept =
        xmlMessage(67,
                   "Error while keeping the decoderfile " + path +
                       ": System error. Read-only file system (Errorcode:30). The decoderstates "
                       "are not saved.",
                   2);
    const std::string notSaved = xmlMessage(
        35, "Error saving decoderstates: The decoderfile was not read whole and stays as it is: " + path, 2);
    Lines report = startReport(service);
    ASSERT_EQ(2u, report.size()) << service.process->getErrors();
    EXPECT_EQ(0u, report[0].find(loadError + "Error parsing xml: ")) << report[0];
    EXPECT_EQ(notKept, report[1]);

    // A restart stops without saving and tries again; so does the end.
    EXPECT_EQ(0u, service.console("<Set><Power>1</Power></Set>").find(e2e::ok));
    EXPECT_EQ(0u, service.console(switchSix).find(e2e::ok));
    EXPECT_EQ("<Response Errors=\"0\" System=\"1\"/>", service.console("<Restart System=\"1\"/>"));
    EXPECT_EQ((Lines{notSaved}), service.messages("0035"));
    report = startReport(service, 1);
    ASSERT_EQ(2u, report.size());
    EXPECT_EQ(notKept, report[1]);
    service.stopService();
    EXPECT_EQ(0, service.process->wait(patience));
    EXPECT_EQ((Lines{notSaved, notSaved}), service.messages("0035"));
    EXPECT_TRUE(service.messages("0066").empty());
    EXPECT_EQ(broken, readFile(path));
    EXPECT_EQ(std::set<std::string>{"ZelDecoderState.xml"}, names(service));
}

} // namespace
