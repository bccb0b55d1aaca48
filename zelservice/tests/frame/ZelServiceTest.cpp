#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "service_frame/StdOut.h"
#include "tests/support/CollectingHandler.h"
#include "tests/support/LineClient.h"
#include "tests/support/ServiceTestSupport.h"
#include "vorn/net/IpAddress.h"
#include "vorn/net/ServerSocket.h"
#include "vorn/platform/AtomicWrite.h"
#include "vorn/xml/XmlBuilder.h"
#include "vorn/xml/XmlDocument.h"
#include "vorn/xml/XmlParser.h"
#include "zelservice/catalogues/ZelException.h"
#include "zelservice/catalogues/ZelNls.h"
#include "zelservice/systems/ProgramPath.h"
#include "zelservice/vocabulary/ConfigHsi88.h"

namespace {

using service_test::readFile;
using service_test::ServiceFixture;

const char* const banner = "Norvane version 2.13, (c) 2017";

vorn::Pointer<ConfigMeta> meta(const std::string& text) {
    return vorn::DynamicPointer<ConfigMeta>(new ConfigMeta(text));
}

// The text the file should hold for a Config line: the element as sent, formatted.
std::string formatted(const std::string& line) {
    std::istringstream in(line);
    vorn::XmlParser parser;
    vorn::XmlBuilder builder(parser.parse(in)->getMainElement());
    builder.getDocument()->setFormated(true);
    std::ostringstream out;
    builder.build(out);
    return out.str();
}

// Binds socket to a free loopback port and returns the port.
uint32_t bindSomePort(vorn::ServerSocket& socket) {
    for (;;) {
        const uint32_t port = freeLoopbackPort();
        try {
            socket.bind(port, vorn::IpAddress("127.0.0.1"));
            return port;
        } catch (const vorn::NetException&) {
            // Taken by another test meanwhile.
        }
    }
}

class ZelServiceTest : public ::testing::Test, public ServiceFixture {
protected:
    // Runs the loop on a thread of its own until the service has said it is ready.
    void runUntilReady(const std::string& readyLine = "Service is ready.") {
        service = makeService(metaText);
        loop = std::thread([this] { service->run(); });
        ASSERT_TRUE(console.await(readyLine));
    }

    void TearDown() override {
        if (loop.joinable()) {
            service->shutDown();
            loop.join();
        }
    }

    std::string queryConfig(CollectingHandler& handler) {
        return handler.executeXml("<Query><Config/></Query>");
    }

    static std::string setServer(CollectingHandler& handler, const std::string& server) {
        return handler.executeXml("<Set><Config><Service>" + server + "</Service></Config></Set>");
    }

    std::string metaText = "<Meta/>";
    vorn::Pointer<ZelService> service;
    std::thread loop;
};

TEST_F(ZelServiceTest, ConfigurationFileLiesBesideTheProgram) {
    struct Case {
        const char* program;
        const char* meta;
        const char* file;
    };
    const Case cases[] = {
        {"/opt/rail/ZelService", "<Meta/>", "/opt/rail/ZelService.xml"},
        {"/opt/rail/ZelService", "<Meta ConfigFileName='Layout2'/>", "/opt/rail/Layout2.xml"},
        {"/opt/rail/ZelService.bin", "<Meta/>", "/opt/rail/ZelService.xml"},
        {"/opt/rail/ZelService", "<Meta ConfigFileName='club.layout'/>", "/opt/rail/club.layout.xml"},
        {"ZelService", "<Meta/>", "ZelService.xml"},
    };
    for (const Case& c : cases) {
        ZelService standalone(c.program, meta(c.meta));
        EXPECT_EQ(standalone.getConfigFileName(), c.file) << c.program << " " << c.meta;
        EXPECT_EQ(ZelService::getModulName(), c.program);
        EXPECT_EQ(ProgramPath::get(), c.program);
    }
    EXPECT_EQ(ZelService::getVersionAsString(), "2.13");
}

TEST_F(ZelServiceTest, PassSaysReadyAndStopsOnShutDownReleasingTheConsole) {
    writeConfig("<Config/>");
    metaText = "<Meta XmlMessages='1'/>";
    runUntilReady("<Message Id=\"0001\" Type=\"0\">Service is ready.</Message>");
    service->shutDown();
    loop.join();
    EXPECT_EQ(console.getLines(), (std::vector<std::string>{
                                      "<Message Id=\"0000\" Type=\"0\">" + std::string(banner) + "</Message>",
                                      "<Message Id=\"0001\" Type=\"0\">Service is ready.</Message>",
                                      "<Message Id=\"0002\" Type=\"0\">Service has stopped.</Message>"}));
    EXPECT_TRUE(StdOut::pStdOut.isNull());
    EXPECT_TRUE(ZelNls::pNls.isNull());
}

TEST_F(ZelServiceTest, SystemsStartInIdOrderAndLeaveTheServiceWhenStopped) {
    writeConfig(
        "<Config><Service><Systems><Velmora Id=\"2\"/><Hsi88 Id=\"1\"/></Systems></Service></Config>");
    runUntilReady();
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0]->getSystemId(), 1u);
    EXPECT_EQ(history[1]->getSystemId(), 2u);

    service_test::RecordingListener listener;
    service->addListener(vorn::StaticPointer<ZelServiceListener>(&listener));
    history[0]->fireEvent(vorn::DynamicPointer<EventDto>(new EventDto(1, vorn::Pointer<Dto>())));
    service->shutDown();
    loop.join();
    // Stopped: the systems' events no longer reach the service.
    history[1]->fireEvent(vorn::DynamicPointer<EventDto>(new EventDto(2, vorn::Pointer<Dto>())));
    service->removeListener(vorn::StaticPointer<ZelServiceListener>(&listener));

    EXPECT_EQ(listener.getEvents(), std::vector<std::string>{"<Event System=\"1\"/>"});
    for (const auto& system : history) {
        EXPECT_EQ(system->getLog(), (std::vector<std::string>{"start", "stop"}));
    }
}

TEST_F(ZelServiceTest, FailingSystemEndsTheStartAndWhatStartedIsStopped) {
    writeConfig("<Config><Service><Systems><Hsi88 Id=\"1\"/><Hsi88 Id=\"2\"/><Hsi88 Id=\"3\"/>"
                "</Systems></Service></Config>");
    configure = [](TestSystem& system) {
        if (system.getSystemId() == 2) {
            system.onStart = [] { throw ZelException(ZelNls::HSI88_START_FAILED, "no port"); };
        }
    };
    service = makeService();
    service->run();
    EXPECT_EQ(console.getLines(),
              (std::vector<std::string>{banner, "Service not started. HSI-88 starting failed: no port",
                                        "Service has stopped."}));
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0]->getLog(), (std::vector<std::string>{"start", "stop"}));
    // Released without a stop: it never got into the service's systems.
    EXPECT_EQ(history[1]->getLog(), std::vector<std::string>{"start"});
}

TEST_F(ZelServiceTest, SystemTypeWithoutMakerEndsTheStart) {
    writeConfig("<Config><Service><Systems><Hsi88 Id=\"2\"/></Systems></Service></Config>");
    ZelService standalone(programPath(), meta("<Meta/>"), SystemMakers());
    standalone.run();
    EXPECT_EQ(
        console.getLines(),
        (std::vector<std::string>{banner,
                                  "Service not started. Error at configfile. System 2: this program has no "
                                  "digital system of type 2.",
                                  "Service has stopped."}));
}

TEST_F(ZelServiceTest, SetOfConfigWritesTheFileAndUpdatesTheRunningEntriesInPlace) {
    writeConfig(
        "<Config><Service><Systems><Hsi88 Id=\"2\"><Port>1</Port></Hsi88></Systems></Service></Config>");
    runUntilReady();
    const std::string request = "<Config><Service><Server><Port>51500</Port></Server><Systems>"
                                "<Hsi88 Id=\"2\"><Port>4</Port></Hsi88><Hsi88 Id=\"7\"/></Systems></Service>"
                                "<Client Name=\"kept as sent\"/></Config>";
    CollectingHandler handler(*service, true);
    EXPECT_EQ(handler.executeXml("<Set>" + request + "</Set>"),
              "<Response Errors=\"0\" System=\"0\">" + request + "</Response>");

    EXPECT_EQ(readFile(directory.file("ZelService.xml")), formatted(request));
    std::string query = queryConfig(handler);
    EXPECT_NE(query.find("<Response Errors=\"0\" System=\"0\"><Service>"), std::string::npos) << query;
    EXPECT_NE(query.find("<Port>51500</Port>"), std::string::npos) << query;
    EXPECT_NE(query.find("<Hsi88 Id=\"7\">"), std::string::npos) << query;
    // The running system holds the same entry, which now has the new port; nothing was restarted.
    EXPECT_EQ(vorn::Pointer<ConfigHsi88>(entries.at(2))->getPort(), 4u);
    EXPECT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0]->getLog(), std::vector<std::string>{"start"});
    EXPECT_EQ(directory.names(), (std::set<std::string>{"ZelService.xml"}));
}

TEST_F(ZelServiceTest, RefusedSetOfConfigChangesNeitherFileNorRunningValues) {
    const std::string file = "<Config>\n<Service><Server><Port>51401</Port></Server></Service>\n</Config>\n";
    writeConfig(file);
    runUntilReady();
    CollectingHandler handler(*service, true);
    const std::string running = queryConfig(handler);
    // Another program's port: the next start could not listen there.
    vorn::ServerSocket taken;
    const std::string takenPort = std::to_string(bindSomePort(taken));
    const std::string refused = "<Response Errors=\"1\" System=\"0\"><Message Id=\"0008\">Error at ";
    struct Case {
        std::string request;
        // The whole answer, or its start where it does not end with the end tag.
        std::string answer;
    };
    const Case cases[] = {
        {"<Config><Service><Server><Enabled>on</Enabled></Server></Service></Config>",
         refused + "configfile. Can not convert data. (&apos;on&apos; -&gt; bool)</Message></Response>"},
        // A good value before the bad one must not stay behind.
        {"<Config><Service><Server><Port>6000</Port></Server><Systems><Hsi88 Id=\"3\"><Port>x</Port></Hsi88>"
         "</Systems></Service></Config>",
         refused +
             "configfile. Can not convert data. (&apos;x&apos; -&gt; unsigned long)</Message></Response>"},
        {"<Config><Service/><Service/></Config>", refused},
        // A server part the next start could not serve with: a remote client would lock itself out.
        {"<Config><Service><Server><Enabled>true</Enabled><Binding>no address</Binding></Server></Service>"
         "</Config>",
         refused + "configfile. Binding &apos;no address&apos;: Network error. "},
        // An address, but of no interface of this machine.
        {"<Config><Service><Server><Enabled>1</Enabled><Port>51402</Port><Binding>192.0.2.1</Binding>"
         "</Server></Service></Config>",
         refused +
             "configfile. Binding &apos;192.0.2.1&apos;: Network error. Cannot assign requested address "
             "(Errorcode:99)</Message></Response>"},
        {"<Config><Service><Server><Enabled>1</Enabled><Port>" + takenPort +
             "</Port><Binding>127.0.0.1</Binding></Server></Service></Config>",
         refused + "configfile. Port " + takenPort +
             ": Network error. Address already in use (Errorcode:98)</Message></Response>"},
        // The system would pick a port that no client knows.
        {"<Config><Service><Server><Enabled>true</Enabled><Port>0</Port></Server></Service></Config>",
         refused + "configfile. Port 0: no client could find the server.</Message></Response>"},
        {"<Config><Service><Server><Enabled>true</Enabled><Port>0</Port><Binding>127.0.0.1</Binding></Server>"
         "</Service></Config>",
         refused + "configfile. Port 0: no client could find the server.</Message></Response>"},
        {"<Config><Service><Server><Enabled>true</Enabled><Port>65536</Port></Server></Service></Config>",
         refused + "configfile. Can not convert data. (&apos;65536&apos; -&gt; unsigned short)</Message>"
                   "</Response>"},
        // Good settings beside the bad ones are not stored either.
        {"<Config><Service><Server><Enabled>true</Enabled><Port>51402</Port><Binding>no address</Binding>"
         "</Server><Systems><Hsi88 Id=\"3\"/></Systems></Service></Config>",
         refused + "configfile. Binding &apos;no address&apos;: Network error. "},
    };
    const std::string endTag = "</Response>";
    for (const Case& c : cases) {
        std::string answer = handler.executeXml("<Set>" + c.request + "</Set>");
        if (c.answer.size() >= endTag.size() &&
            c.answer.compare(c.answer.size() - endTag.size(), endTag.size(), endTag) == 0) {
            EXPECT_EQ(answer, c.answer);
        } else {
            EXPECT_EQ(answer.compare(0, c.answer.size(), c.answer), 0) << answer;
        }
        EXPECT_EQ(readFile(directory.file("ZelService.xml")), file) << c.request;
        EXPECT_EQ(queryConfig(handler), running) << c.request;
    }
    EXPECT_EQ(directory.names(), (std::set<std::string>{"ZelService.xml"}));
}

TEST_F(ZelServiceTest, SetOfConfigWhereNoFileCanBeMadeAnswersThree) {
    // Not even a privileged process makes files in sysfs.
    ZelService standalone("/sys/ZelService", meta("<Meta/>"));
    CollectingHandler handler(standalone, true);
    const std::string running = queryConfig(handler);
    EXPECT_EQ(
        handler.executeXml("<Set><Config><Service><Server><Port>7</Port></Server></Service></Config></Set>"),
        "<Response Errors=\"1\" System=\"0\"><Message Id=\"0003\">Error while opening the configfile: "
        "/sys/ZelService.xml</Message></Response>");
    EXPECT_EQ(queryConfig(handler), running);
}

TEST_F(ZelServiceTest, SetOfConfigIntoAnUnwritableDirectoryLeavesNothingBehind) {
    const std::string file = "<Config/>\n";
    writeConfig(file);
    runUntilReady();
    std::filesystem::permissions(directory.getPath(),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    if (std::ofstream(directory.file("probe"))) {
        GTEST_SKIP() << "this process may write into any directory";
    }
    CollectingHandler handler(*service, true);
    const std::string running = queryConfig(handler);
    EXPECT_EQ(
        handler.executeXml("<Set><Config><Service><Server><Port>7</Port></Server></Service></Config></Set>"),
        "<Response Errors=\"1\" System=\"0\"><Message Id=\"0003\">Error while opening the configfile: " +
            directory.file("ZelService.xml") + "</Message></Response>");
    EXPECT_EQ(readFile(directory.file("ZelService.xml")), file);
    EXPECT_EQ(queryConfig(handler), running);
    EXPECT_EQ(directory.names(), (std::set<std::string>{"ZelService.xml"}));
}

TEST_F(ZelServiceTest, SetOfConfigThatFailsWhileWritingKeepsTheOldFile) {
    const std::string file = "<Config/>\n";
    writeConfig(file);
    const std::string program = programPath();
    // The child may write files of 100 bytes; the new configuration is longer.
    int messageId = vorn::platform::runWithFileSizeLimit(100, [&program] {
        ZelService standalone(program, meta("<Meta/>"));
        vorn::Pointer<vorn::XmlElement> config =
            vorn::DynamicPointer<vorn::XmlElement>(new vorn::XmlElement("Config"));
        config->addAttribute("Note", std::string(200, 'n'));
        try {
            standalone.handleCmdSetConfig(vorn::DynamicPointer<ConfigDto>(new ConfigDto(config)));
            return 0;
        } catch (const ZelException& e) {
            return static_cast<int>(e.getMessageId());
        }
    });
    EXPECT_EQ(messageId, static_cast<int>(ZelNls::CONFIGFILE_WRITE_ERROR));
    EXPECT_EQ(readFile(directory.file("ZelService.xml")), file);
    EXPECT_EQ(directory.names(), (std::set<std::string>{"ZelService.xml"}));
}

TEST_F(ZelServiceTest, ServerPartThatCouldServeIsStored) {
    // The running server's own port is in use by that server alone: the next start has it free.
    uint32_t own = 0;
    for (int attempt = 0; own == 0 && attempt < 10; ++attempt) {
        if (loop.joinable()) {
            service->shutDown();
            loop.join();
        }
        // The server's lines of the passes before, "Server stopped." included.
        std::vector<std::string> server;
        for (const std::string& line : console.getLines()) {
            if (line.compare(0, 7, "Server ") == 0) {
                server.push_back(line);
            }
        }
        const uint32_t port = freeLoopbackPort();
        writeConfig("<Config><Service><Server><Enabled>1</Enabled><Port>" + std::to_string(port) +
                    "</Port></Server></Service></Config>\n");
        runUntilReady();
        // Its start, or its failure: another test may have taken the port meanwhile.
        ASSERT_TRUE(console.await("Server ", server.size() + 1));
        const std::vector<std::string> lines = console.getLines();
        if (std::find(lines.begin(), lines.end(), "Server at Port " + std::to_string(port) + " started.") !=
            lines.end()) {
            own = port;
        }
    }
    ASSERT_NE(own, 0u);
    CollectingHandler handler(*service, true);
    const std::string ownPort = "<Port>" + std::to_string(own) + "</Port>";
    const std::string cases[] = {
        "<Server><Enabled>true</Enabled>" + ownPort + "<Binding>127.0.0.1</Binding></Server>",
        "<Server><Enabled>true</Enabled>" + ownPort + "</Server>",
        "<Server><Enabled>true</Enabled>" + ownPort + "<Binding>localhost</Binding></Server>",
        "<Server><Enabled>true</Enabled><Port>" + std::to_string(freeLoopbackPort()) + "</Port></Server>",
        // Not used while the server is off, as at a start; switching it on is checked then.
        "<Server><Enabled>false</Enabled><Port>0</Port><Binding>no address</Binding></Server>",
    };
    for (const std::string& server : cases) {
        SCOPED_TRACE(server);
        const std::string request = "<Config><Service>" + server + "</Service></Config>";
        EXPECT_EQ(handler.executeXml("<Set>" + request + "</Set>"),
                  "<Response Errors=\"0\" System=\"0\">" + request + "</Response>");
        EXPECT_EQ(readFile(directory.file("ZelService.xml")), formatted(request));
    }
    const std::string stored = readFile(directory.file("ZelService.xml"));
    const std::string running = queryConfig(handler);
    EXPECT_NE(running.find("<Enabled>false</Enabled><Port>0</Port><Binding>no address</Binding>"),
              std::string::npos)
        << running;
    const std::string answer = setServer(handler, "<Server><Enabled>true</Enabled></Server>");
    EXPECT_EQ(answer, "<Response Errors=\"1\" System=\"0\"><Message Id=\"0008\">Error at configfile. Port 0: "
                      "no client could find the server.</Message></Response>");
    EXPECT_EQ(readFile(directory.file("ZelService.xml")), stored);
    EXPECT_EQ(queryConfig(handler), running);
}

// Settings the request leaves as they are refuse nothing, however they came to be: the next start
// has them anyway.
TEST_F(ZelServiceTest, UnchangedServerPartIsNotTried) {
    writeConfig("<Config><Service><Server><Enabled>true</Enabled><Port>0</Port><Binding>192.0.2.1</Binding>"
                "</Server></Service></Config>\n");
    runUntilReady();
    CollectingHandler handler(*service, true);
    const std::string request = "<Config><Service><Server><Enabled>1</Enabled><Port>0</Port>"
                                "<Binding>192.0.2.1</Binding></Server><Systems><Hsi88 Id=\"2\"/></Systems>"
                                "</Service></Config>";
    EXPECT_EQ(handler.executeXml("<Set>" + request + "</Set>"),
              "<Response Errors=\"0\" System=\"0\">" + request + "</Response>");
    EXPECT_EQ(readFile(directory.file("ZelService.xml")), formatted(request));
}

TEST_F(ZelServiceTest, RestartRunsANewPassThatStillStopsOnShutDown) {
    writeConfig("<Config><Service><Systems><Hsi88 Id=\"1\"/></Systems></Service></Config>");
    runUntilReady();
    // A system removed from the file stays configured: the new pass makes it again.
    writeConfig("<Config/>");
    {
        CollectingHandler handler(*service, true);
        EXPECT_EQ(handler.executeXml("<Restart/>"), "<Response Errors=\"0\" System=\"0\"/>");
    }
    ASSERT_TRUE(console.await("Service is ready.", 2));
    service->shutDown();
    loop.join();
    EXPECT_EQ(console.getLines(),
              (std::vector<std::string>{banner, "Service is ready.", "Service has stopped.", banner,
                                        "Service is ready.", "Service has stopped."}));
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0]->getLog(), (std::vector<std::string>{"start", "stop"}));
    EXPECT_EQ(history[1]->getLog(), (std::vector<std::string>{"start", "stop"}));
}

TEST_F(ZelServiceTest, RestartFromTheConsoleHappensInsideTheRequest) {
    writeConfig("<Config><Service><Systems><Hsi88 Id=\"1\"/></Systems></Service></Config>");
    service = makeService("<Meta ConsoleInput='1'/>");
    service->startService();
    vorn::Pointer<ResponseDto> answer = service->execute(
        0, ZelServiceInterface::RESTART, vorn::Pointer<Dto>(), false, vorn::Pointer<ZelServiceListener>());
    EXPECT_EQ(service_test::oneLine(answer->toXml()), "<Response Errors=\"0\" System=\"0\"/>");
    EXPECT_EQ(console.getLines(),
              (std::vector<std::string>{banner, "Service is ready.", "Service has stopped.", banner,
                                        "Service is ready."}));
    EXPECT_EQ(history.size(), 2u);
    service->stopService();
}

} // namespace
