// ZelService started on configuration files it cannot use: the process says why in one numbered
// message, stops and exits with 0, and the file is as it was.
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/E2eSupport.h"
#include "tests/support/LineClient.h"

namespace {

using e2e::patience;
using e2e::xmlMessage;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::set<std::string> namesIn(const std::string& directory) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Each case writes one unusable configuration and starts the service on it. After the banner
// exactly two lines must follow: the refusal and the stop notice. The exit code must be 0,
// standard error empty, the file byte-identical, and no file besides the executable and the
// configuration left in the directory.
TEST(ZelServiceBadConfigTest, RefusedFileIsReportedAndLeftAlone) {
    std::string everyByte;
    // Builds the 256 byte values in ascending order, NUL included; each is appended as a single
    // char, so the embedded zero byte stays in the string.
    for (int byte = 0; byte < 256; ++byte) {
        everyByte += static_cast<char>(byte);
    }
    // 100 MB that must be read to the end before the bad value behind them shows.
    std::string huge = "<Config><!--" + std::string(100u * 1024 * 1024, 'c') + "-->\n";
    // Appended after the comment closes, so the document stays well-formed and only the Port value
    // fails conversion, which gives the same message as the system-id case.
    huge += "<Service><Server><Port>many</Port></Server></Service></Config>\n";
    // content is a reference, so each Case borrows one of the strings declared in this test; they
    // outlive the cases array as locals of the same scope.
    struct Case {
        const char* name;
        const std::string& content;
        // Message 6 as written, XML masks included.
        std::string text;
    };
    // The same Dip1 element appears twice under one parent, which the parser refuses as a name
    // that is not unique.
    const std::string twice =
        "<Config><Service><Systems><Velmora Id=\"1\"><Protocols><Motorola><Dip1>0</Dip1>"
        "<Dip1>1</Dip1></Motorola></Protocols></Velmora></Systems></Service></Config>";
    // The Id value cannot be converted to unsigned long; the expected text shows quotes and arrow
    // as &apos; and &gt; because messages are written as XML.
    const std::string badId = "<Config><Service><Systems><Hsi88 Id=\"two\"/></Systems></Service></Config>";
    const Case cases[] = {
        {"a setting twice", twice,
         "Service not started. Error at configfile. Xml-error: The name is not unique."},
        {"a system id that is no number", badId,
         "Service not started. Error at configfile. Can not convert data. (&apos;two&apos; -&gt; unsigned "
         "long)"},
        {"every byte value", everyByte, "Service not started. Xml-error: Invalid mask found. (2, 49)"},
        {"100 MB", huge,
         "Service not started. Error at configfile. Can not convert data. (&apos;many&apos; -&gt; unsigned "
         "long)"},
    };
    // Each iteration builds a fresh ServiceInstallation, so no file or process from an earlier
    // case can affect the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::ServiceInstallation service;
        service.directory.write("ZelService.xml", c.content);
        auto process = service.start({"<Meta XmlMessages='1'/>"});
        // Reading 100 MB takes more than a minute in the thread-sanitizer build on a busy machine.
        EXPECT_EQ(process->wait(c.content.size() > 1000000 ? 4 * patience : patience), 0);
        // Any extra line after the banner, such as a second message, fails this comparison.
        EXPECT_EQ(e2e::afterBanner(process->getLines()),
                  (std::vector<std::string>{"<Message Id=\"0006\" Type=\"2\">" + c.text + "</Message>",
                                            xmlMessage(2, "Service has stopped.")}));
        EXPECT_EQ(process->getErrors(), "");
        // EXPECT_TRUE over == keeps a failure from printing both contents, which for the 100 MB
        // case would be the whole file.
        EXPECT_TRUE(readFile(service.directory.file("ZelService.xml")) == c.content) << "the file changed";
        // Only the bare names are compared, so any file the refused start left behind shows up as
        // an extra name.
        EXPECT_EQ(namesIn(service.directory.getPath()),
                  (std::set<std::string>{"ZelService", "ZelService.xml"}));
    }
}

// Found by a restart: without console input the new pass fails and the process ends; a restart from
// the console fails as that request, and the service reads on.
TEST(ZelServiceBadConfigTest, BadFileFoundByARestart) {
    // The Port value is no number, so the conversion fails as in the first test.
    const std::string bad = "<Config><Service><Server><Port>many</Port></Server></Service></Config>";
    const std::string refused =
        "Error at configfile. Can not convert data. (&apos;many&apos; -&gt; unsigned long)";
    {
        SCOPED_TRACE("restart over TCP");
        e2e::ServiceInstallation service;
        uint32_t port = 0;
        // port starts at 0 and is passed by reference; it is read afterwards as the port the
        // server listens on.
        auto process = e2e::startOnFreePort(service, e2e::serverOnly, {"<Meta XmlMessages='1'/>"}, {}, port);
        ASSERT_TRUE(process);
        const std::string started = xmlMessage(11, "Server at Port " + std::to_string(port) + " started.");
        ASSERT_EQ(process->awaitLine(started, patience), started) << process->getErrors();
        // The bad file is written only after the server reported starting, so the first pass runs
        // on a good configuration and only the restart reads the bad one.
        service.directory.write("ZelService.xml", bad);
        {
            LineClient client(port);
            client.send("<Restart/>\r\n");
            // Without console input the client's Restart is acted on, and its connection closes as
            // the old pass stops; awaitEnd waits for that close.
            EXPECT_TRUE(client.awaitEnd());
        }
        EXPECT_EQ(process->wait(patience), 0);
        std::vector<std::string> lines = process->getLines();
        // At least three lines are needed for the banner check and the last two lines below.
        ASSERT_LE(3u, lines.size());
        // The third line from the end must be the version banner of the new pass, directly before
        // the refusal.
        EXPECT_NE(lines[lines.size() - 3].find("Norvane version 2.13"), std::string::npos);
        EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
                  (std::vector<std::string>{xmlMessage(6, "Service not started. " + refused, 2),
                                            xmlMessage(2, "Service has stopped.")}));
        EXPECT_EQ(process->getErrors(), "");
        EXPECT_TRUE(readFile(service.directory.file("ZelService.xml")) == bad) << "the file changed";
    }
    {
        SCOPED_TRACE("restart from the console");
        e2e::ServiceInstallation service;
        service.directory.write("ZelService.xml", "<Config/>");
        auto process = service.start({"<Meta XmlMessages='1' ConsoleInput='1'/>"});
        ASSERT_FALSE(process->awaitLine(xmlMessage(1, "Service is ready."), patience).empty());
        service.directory.write("ZelService.xml", bad);
        // Both lines go in one write; the Version query after Restart shows the console still
        // reads after the failed restart.
        process->send("<Restart/>\n<Query><Version/></Query>\n");
        // On the console the refusal comes as a response with Id 0008 instead of message 6 as at
        // startup.
        EXPECT_EQ(process->awaitLine("<Response ", patience),
                  "<Response Errors=\"1\" System=\"0\"><Message Id=\"0008\">" + refused +
                      "</Message></Response>");
        // The last argument grows by one for each Response line already seen, so this call picks
        // the answer after the refusal.
        EXPECT_EQ(process->awaitLine("<Response ", patience, 1),
                  "<Response Errors=\"0\" System=\"0\"><Version Text=\"Norvane\">2.13</Version></Response>");
        EXPECT_TRUE(readFile(service.directory.file("ZelService.xml")) == bad) << "the file changed";
        // Mended, the file starts the service again.
        service.directory.write("ZelService.xml", "<Config/>");
        process->send("<Restart/>\n");
        EXPECT_EQ(process->awaitLine("<Response ", patience, 2), "<Response Errors=\"0\" System=\"0\"/>");
        // A second ready message, the first having already been matched, confirms a new pass ran
        // on the mended file.
        EXPECT_FALSE(process->awaitLine(xmlMessage(1, "Service is ready."), patience, 1).empty());
        process->send("<Shutdown/>\n");
        EXPECT_EQ(process->wait(patience), 0);
        EXPECT_EQ(process->getErrors(), "");
    }
}

} // namespace
