// What a client's Set of Config and a killed service leave for the next start: a server part the next
// start could not serve with is refused, bytes from 0x80 up come back and are stored as they were sent,
// and temporary files of a killed service are gone once it has started again.
#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/E2eSupport.h"
#include "tests/support/LineClient.h"

namespace {

using e2e::patience;
using e2e::xmlMessage;
using vorn::platform::ChildProcess;

TEST(ZelServiceConfigGuardTest, RemoteClientCannotStoreAServerItCouldNotReach) {
    e2e::ServiceInstallation installation;
    uint32_t port = 0;
    auto process = e2e::startOnFreePort(installation, e2e::serverOnly, {"<Meta XmlMessages='1'/>"}, {}, port);
    ASSERT_TRUE(process);
    const std::string file = installation.directory.read("ZelService.xml");
    const std::string server = "<Server><Enabled>1</Enabled><Port>" + std::to_string(port) + "</Port>";
    {
        LineClient client(port);
        client.send("<Set><Config><Service>" + server +
                    "<Binding>no address</Binding></Server></Service></Config></Set>\r\n");
        std::vector<std::string> answers = client.awaitLines(1);
        ASSERT_EQ(answers.size(), 1u);
        const std::string refused = "<Response Errors=\"1\" System=\"0\"><Message Id=\"0008\">Error at "
                                    "configfile. Binding &apos;no address&apos;: Network error. ";
        EXPECT_EQ(answers[0].compare(0, refused.size(), refused), 0) << answers[0];
        EXPECT_TRUE(installation.directory.read("ZelService.xml") == file) << "the file changed";

        // Bytes from 0x80 up come back and are stored as the entity table says: those with a
        // reference of their own (0xFF) as that reference, those without (0xFE) raw.
        const std::string high = "\x80\x9F\xC4\xE0\xFE\xFF";
        const std::string written = "&#8364;&#376;&#196;\xE0\xFE&#255;";
        const std::string rest =
            "<Service>" + server + "<Binding>127.0.0.1</Binding></Server></Service></Config>";
        client.send("<Set><Config><Note>" + high + "</Note>" + rest + "</Set>\r\n");
        answers = client.awaitLines(2);
        ASSERT_EQ(answers.size(), 2u);
        EXPECT_EQ(answers[1], "<Response Errors=\"0\" System=\"0\"><Config><Note>" + written + "</Note>" +
                                  rest + "</Response>");
        EXPECT_NE(installation.directory.read("ZelService.xml").find("<Note>" + written + "</Note>"),
                  std::string::npos);

        client.send("<Restart/>\r\n");
        EXPECT_TRUE(client.awaitEnd());
    }
    // The next start serves clients with what was stored.
    const std::string bound =
        xmlMessage(12, "Server at Port " + std::to_string(port) + " started. Bound at 127.0.0.1");
    ASSERT_EQ(process->awaitLine("<Message Id=\"0012\"", patience), bound) << process->getErrors();
    {
        LineClient client(port);
        client.send("<Query><Version/></Query>\r\n");
        EXPECT_EQ(client.awaitLines(1), std::vector<std::string>{e2e::versionAnswer});
    }
    process->signal(ChildProcess::TERMINATE);
    EXPECT_EQ(process->wait(patience), 0);
    EXPECT_EQ(process->getErrors(), "");
}

TEST(ZelServiceConfigGuardTest, StartRemovesTheTemporaryFilesOfAKilledService) {
    e2e::ServiceInstallation installation;
    // A service that still runs may yet rename its temporary file into place.
    ChildProcess running("/bin/cat", {});
    const std::string live = std::to_string(running.getProcessId());
    std::string gone;
    {
        ChildProcess ended("/bin/true", {});
        ASSERT_EQ(ended.wait(patience), 0);
        gone = std::to_string(ended.getProcessId());
    }
    const std::set<std::string> stale = {"ZelService.xml.tmp" + gone + ".0",
                                         "ZelDecoderState.xml.tmp" + gone + ".3",
                                         "Layout2.xml.tmp" + gone + ".1"};
    const std::set<std::string> kept = {"ZelService",
                                        "ZelService.xml",
                                        "Layout2.xml",
                                        "ZelDecoderState.xml",
                                        "ZelService.xml.tmp" + live + ".0",
                                        "ZelDecoderState.xml.tmp" + live + ".1",
                                        "ZelService.xml.bak"};
    for (const std::set<std::string>* names : {&stale, &kept}) {
        for (const std::string& name : *names) {
            if (name != "ZelService") {
                installation.directory.write(name, "<Config/>\n");
            }
        }
    }
    // Only the files of its own name: ZelService.xml belongs to another service in the same folder.
    auto process = installation.start({"<Meta XmlMessages='1' ConfigFileName='Layout2'/>"});
    ASSERT_FALSE(process->awaitLine(xmlMessage(1, "Service is ready."), patience).empty())
        << process->getErrors();
    std::set<std::string> expected = kept;
    expected.insert("ZelService.xml.tmp" + gone + ".0");
    EXPECT_EQ(installation.directory.names(), expected);

    process->signal(ChildProcess::TERMINATE);
    EXPECT_EQ(process->wait(patience), 0);
    process = installation.start({"<Meta XmlMessages='1'/>"});
    ASSERT_FALSE(process->awaitLine(xmlMessage(1, "Service is ready."), patience).empty())
        << process->getErrors();
    EXPECT_EQ(installation.directory.names(), kept);
    process->signal(ChildProcess::TERMINATE);
    EXPECT_EQ(process->wait(patience), 0);
    EXPECT_EQ(process->getErrors(), "");
    running.closeInput();
    EXPECT_EQ(running.wait(patience), 0);
}

} // namespace
