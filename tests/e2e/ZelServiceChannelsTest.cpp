/*
 * End-to-end tests of the service's two request channels: TCP clients and console input. The same
 * requests must get the same answers on both, events must reach every client and the console, and
 * lines must be framed by line feeds however the bytes arrive. Each way of stopping or restarting
 * has to end the clients, the server and the system in a fixed order. Each test starts a
 * LayoutService, which gives a running process, its server port and a simulator the test drives,
 * and reaches the server through LineClient connections. Small helpers filter the process output
 * by line prefix, so checks compare whole sequences of answers or messages.
 */
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/E2eSupport.h"
#include "tests/support/LineClient.h"


namespace {

using e2e::LayoutService;
using e2e::patience;
using e2e::xmlMessage;
using vorn::platform::ChildProcess;

// ConsoleInput makes the process read requests from standard input; XmlMessages makes its messages
// Message elements like those xmlMessage builds.
const char* const consoleXml = "<Meta XmlMessages='1' ConsoleInput='1'/>";
// The answer to a request that succeeds with nothing to report, such as Restart or Shutdown from
// the console.
const std::string emptyAnswer = "<Response Errors=\"0\" System=\"0\"/>";
const std::string versionAnswer =
    "<Response Errors=\"0\" System=\"0\"><Version Text=\"Norvane\">2.13</Version></Response>";

// compare from position 0 over prefix.size() characters: a shorter text compares unequal rather
// than going out of range, and an empty prefix matches every text.
bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Builds a one-error response; for example error("0020", "x") yields <Response Errors="1"
// System="0"><Message Id="0020">x</Message></Response>.
std::string error(const char* id, const std::string& text) {
    return std::string("<Response Errors=\"1\" System=\"0\"><Message Id=\"") + id + "\">" + text +
           "</Message></Response>";
}

// The lines of the process that answer requests, in order.
std::vector<std::string> answers(const std::vector<std::string>& lines) {
    std::vector<std::string> result;
    for (const std::string& line : lines) {
        if (startsWith(line, "<Response")) {
            result.push_back(line);
        }
    }
    return result;
}

// The lines after the last one that starts with prefix.
std::vector<std::string> after(const std::vector<std::string>& lines, const std::string& prefix) {
    // start stays 0 when no line matches, so the whole list is returned; with matches at indexes 2
    // and 5, start ends as 6.
    std::size_t start = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (startsWith(lines[i], prefix)) {
            start = i + 1;
        }
    }
    return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(start), lines.end());
}

// A client that has had an answer, and so is certainly registered for events.
std::unique_ptr<LineClient> connected(uint32_t port) {
    std::unique_ptr<LineClient> client(new LineClient(port));
    client->send("<Query><Version/></Query>\n");
    // EXPECT_EQ rather than ASSERT_EQ, since gtest's ASSERT macros return void and cannot be used
    // in a function that returns a value.
    EXPECT_EQ(client->awaitLines(1), std::vector<std::string>{versionAnswer});
    return client;
}

TEST(ZelServiceChannelsTest, RequestsAreAnsweredAlikeOverTcpAndOnTheConsole) {
    struct Case {
        std::string request;
        std::string answer;
    };
    const std::vector<Case> cases = {
        {"<Query><Version/></Query>", versionAnswer},
        {"<set/>", error("0018", "Error: command not supported.")},
        {"", error("0022", "Error: command not successful: Xml-error: No mainelement found. (1, 0)")},
        {"<Query System=\"9\"><Power/></Query>", error("0020", "Error: system-id not valid.")},
        {"<Query><Power/></Query>", error("0021", "Error: no matching digitalsystem exists.")},
        {"<Query><Feedback Bus=\"right\" Address=\"1\"/></Query>",
         "<Response Errors=\"0\" System=\"2\"><Feedback Bus=\"right\" Address=\"1\">0</Feedback></Response>"},
    };
    LayoutService layout(consoleXml);
    ASSERT_TRUE(layout.start());
    // One TCP client serves all cases, so its lines accumulate and awaitLines(n) is compared with
    // every answer so far.
    LineClient client(layout.port);
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        expected.push_back(c.answer);
        client.send(c.request + "\n");
        // The whole list so far is compared, so a missing or extra earlier answer also fails here.
        EXPECT_EQ(client.awaitLines(expected.size()), expected) << c.request;
        layout.process->send(c.request + "\n");
        // The last argument is the number of Response lines already on the console, so this waits
        // for the answer to this request.
        EXPECT_EQ(layout.process->awaitLine("<Response", patience, expected.size() - 1), c.answer)
            << c.request;
    }

    // The running configuration: the Service element, the same on both channels.
    client.send("<Query><Config/></Query>\n");
    layout.process->send("<Query><Config/></Query>\n");
    // Both channels get the query before either answer is read; on TCP it is the line after all
    // case answers.
    std::string overTcp = client.awaitLines(expected.size() + 1).back();
    std::string onConsole = layout.process->awaitLine("<Response", patience, expected.size());
    EXPECT_EQ(overTcp, onConsole);
    EXPECT_TRUE(startsWith(overTcp, "<Response Errors=\"0\" System=\"0\"><Service><Server>")) << overTcp;
    EXPECT_NE(overTcp.find("<Port>" + std::to_string(layout.port) + "</Port>"), std::string::npos);
    // 21 is the length of "</Service></Response>" (10 plus 11), so the answer must end right after
    // the Service element.
    EXPECT_EQ(overTcp.substr(overTcp.size() - 21), "</Service></Response>");

    // Only the console may stop or restart a service with console input.
    client.send("<Shutdown/>\n<Restart/>\n");
    // Three lines beyond the case answers: the configuration answer, then the refusals of Shutdown
    // and Restart.
    std::vector<std::string> lines = client.awaitLines(expected.size() + 3);
    EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
              (std::vector<std::string>{error("0023", "Error: shutdown not possible."),
                                        error("0024", "Error: restart not possible.")}));
    // The client is still served after both refusals.
    client.send("<Query><Version/></Query>\n");
    EXPECT_EQ(client.awaitLines(expected.size() + 4).back(), versionAnswer);
    layout.process->send("<Shutdown/>\n");
    EXPECT_EQ(layout.process->wait(patience), 0);
    // One pass from start to end: nothing stopped before the console asked.
    const std::string stopped = xmlMessage(2, "Service has stopped.");
    std::vector<std::string> all = layout.process->getLines();
    // A single stop message, and it the last line, shows the refused TCP requests neither stopped
    // nor restarted the service.
    EXPECT_EQ(std::count(all.begin(), all.end(), stopped), 1);
    EXPECT_EQ(all.back(), stopped);
}

TEST(ZelServiceChannelsTest, ContactChangeReachesEveryClientAndTheConsole) {
    LayoutService layout(consoleXml);
    ASSERT_TRUE(layout.start());
    // Both clients go through connected, so each is registered before the contact changes.
    std::unique_ptr<LineClient> first = connected(layout.port);
    std::unique_ptr<LineClient> second = connected(layout.port);
    // The event expected below is what this simulator line must produce on each client and on the
    // console.
    layout.simulator->send("contact 1 1 1\n");
    const std::string event =
        "<Event System=\"2\"><Feedback Bus=\"right\" Address=\"1\">1</Feedback></Event>";
    EXPECT_TRUE(first->awaitLine(event));
    EXPECT_TRUE(second->awaitLine(event));
    EXPECT_EQ(layout.process->awaitLine("<Event", patience), event);
    // The first client's whole record holds only its Version answer and the event, so no other
    // line reached it.
    EXPECT_EQ(first->getLines(), (std::vector<std::string>{versionAnswer, event}));
}

TEST(ZelServiceChannelsTest, LinesAreFramedByLineFeedsWhateverTheSegments) {
    LayoutService layout(consoleXml);
    ASSERT_TRUE(layout.start());
    LineClient client(layout.port);
    // One byte over 1 MiB; the expected answer is "line too long", and the line after it must
    // still be handled.
    const std::string overlong(1024 * 1024 + 1, ' ');
    std::string deep;
    // 300 levels of Set around an empty string; the expected error text comes from parserText for
    // this exact document.
    for (int i = 0; i < 300; ++i) {
        deep = "<Set>" + deep + "</Set>";
    }
    // Two requests in one segment, a line ended by "\r\n", an overlong line and one after it, a
    // document nested deeper than the parser goes.
    client.send("<Query><Version/></Query>\n<Query System=\"9\"><Power/></Query>\n");
    client.send("<Query><Version/></Query>\r\n");
    client.send(overlong + "\n<Query><Version/></Query>\n");
    client.send(deep + "\n<Query><Version/></Query>\n");
    // Seven answers, one per line in order: each bad line's error is followed by a Version answer,
    // showing framing recovers after it.
    EXPECT_EQ(client.awaitLines(7),
              (std::vector<std::string>{
                  versionAnswer, error("0020", "Error: system-id not valid."), versionAnswer,
                  error("0022", "Error: command not successful: line too long"), versionAnswer,
                  error("0022", "Error: command not successful: " + e2e::parserText(deep)), versionAnswer}));
    // The same on the console.
    layout.process->send(overlong + "\n<Query><Version/></Query>\n");
    // Index 1 because the console's first Response is the line-too-long error.
    EXPECT_EQ(layout.process->awaitLine("<Response", patience, 1), versionAnswer);
    // Exactly two Response lines on the console shows the earlier TCP requests produced no console
    // answers.
    EXPECT_EQ(answers(layout.process->getLines()),
              (std::vector<std::string>{error("0022", "Error: command not successful: line too long"),
                                        versionAnswer}));
}

TEST(ZelServiceChannelsTest, HalfALineBeforeTheCloseIsStillHandled) {
    // Without console input a Shutdown over TCP stops the service, which shows that it was handled.
    LayoutService layout("<Meta XmlMessages='1'/>");
    ASSERT_TRUE(layout.start());
    {
        LineClient client(layout.port);
        // No line feed follows, so the request is only half a line when the connection closes.
        client.send("<Shutdown/>");
        client.close();
    }
    // Exit code 0 shows the unterminated Shutdown was still acted on at close.
    EXPECT_EQ(layout.process->wait(patience), 0);
    // From the last client connect on: disconnect, server stop, system stop, service stop, in this
    // order.
    EXPECT_EQ(
        after(layout.process->getLines(), xmlMessage(15, "Client connected.")),
        (std::vector<std::string>{xmlMessage(16, "Client disconnected."), xmlMessage(13, "Server stopped."),
                                  xmlMessage(48, "HSI-88 has stopped. System-Id: 2"),
                                  xmlMessage(2, "Service has stopped.")}));
}

TEST(ZelServiceChannelsTest, EachWayToStopEndsTheClientsTheServerAndTheSystem) {
    struct Case {
        const char* name;
        bool terminate;
        // Written to standard input, then closed when endInput.
        const char* line;
        bool endInput;
        std::vector<std::string> answer;
    };
    // The Shutdown line carries a System attribute yet still gets the empty answer; the other two
    // ways give no answer at all.
    const Case cases[] = {
        {"Shutdown line", false, "<Shutdown System=\"5\"/>\n", false, {emptyAnswer}},
        {"end of standard input", false, "", true, {}},
        {"SIGTERM", true, "", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LayoutService layout(consoleXml);
        ASSERT_TRUE(layout.start());
        std::vector<std::unique_ptr<LineClient>> clients;
        for (int i = 0; i < 3; ++i) {
            clients.push_back(connected(layout.port));
        }
        if (c.terminate) {
            // In this case c.line is empty, so the following send adds nothing after the signal.
            layout.process->signal(ChildProcess::TERMINATE);
        }
        layout.process->send(c.line);
        if (c.endInput) {
            layout.process->closeInput();
        }
        EXPECT_EQ(layout.process->wait(patience), 0);
        std::vector<std::string> expected = c.answer;
        const std::string disconnected = xmlMessage(16, "Client disconnected.");
        // Three disconnect messages match the three clients, followed by the server, system and
        // service stops.
        expected.insert(expected.end(),
                        {disconnected, disconnected, disconnected, xmlMessage(13, "Server stopped."),
                         xmlMessage(48, "HSI-88 has stopped. System-Id: 2"),
                         xmlMessage(2, "Service has stopped.")});
        EXPECT_EQ(after(layout.process->getLines(), xmlMessage(15, "Client connected.")), expected);
        for (auto& client : clients) {
            // Each client must see its connection closed by the stop.
            EXPECT_TRUE(client->awaitEnd());
        }
        EXPECT_EQ(layout.process->getErrors(), "");
    }
}

TEST(ZelServiceChannelsTest, RestartLineRestartsTheServiceAndTheConsoleReadsOn) {
    LayoutService layout(consoleXml);
    ASSERT_TRUE(layout.start());
    layout.process->send("<Restart/>\n");
    ASSERT_EQ(layout.process->awaitLine("<Response", patience), emptyAnswer);
    // The server says it has started from its own thread, at any point of the new pass.
    const std::string started = xmlMessage(11, "Server at Port " + std::to_string(layout.port) + " started.");
    // Index 1 because the first pass already printed this message once.
    ASSERT_EQ(layout.process->awaitLine(started, patience, 1), started);
    // What came after the first pass was ready.
    std::vector<std::string> restart;
    bool ready = false;
    // Collects lines after the first ready message, leaving out the started line, whose position
    // in the new pass varies.
    for (const std::string& line : layout.process->getLines()) {
        if (ready && line != started) {
            restart.push_back(line);
        }
        ready = ready || line == xmlMessage(1, "Service is ready.");
    }
    // Seven lines: three stop messages, banner, system ready, service ready, then the Restart
    // answer.
    ASSERT_EQ(restart.size(), 7u);
    EXPECT_TRUE(startsWith(restart[3], "<Message Id=\"0000\" Type=\"0\">Norvane version 2.13")) << restart[3];
    EXPECT_TRUE(startsWith(restart[4], "<Message Id=\"0047\" Type=\"0\">HSI-88 is ready. System-Id: 2"))
        << restart[4];
    // Both lines go on with varying text after their fixed start, so once their prefixes are
    // checked they become placeholders and the whole list can be compared.
    restart[3] = "(0)";
    restart[4] = "(47)";
    EXPECT_EQ(restart, (std::vector<std::string>{xmlMessage(13, "Server stopped."),
                                                 xmlMessage(48, "HSI-88 has stopped. System-Id: 2"),
                                                 xmlMessage(2, "Service has stopped."), "(0)", "(47)",
                                                 xmlMessage(1, "Service is ready."), emptyAnswer}));
    // The new pass serves both channels.
    layout.process->send("<Query><Version/></Query>\n");
    EXPECT_EQ(layout.process->awaitLine("<Response", patience, 1), versionAnswer);
    // The new pass also accepts TCP clients; connected checks that one gets a Version answer.
    std::unique_ptr<LineClient> client = connected(layout.port);
    layout.process->send("<Shutdown/>\n");
    EXPECT_EQ(layout.process->wait(patience), 0);
}

TEST(ZelServiceChannelsTest, BindingListensThereAndASecondServiceOnThePortStillStarts) {
    // Without XmlMessages the messages come as plain text, which the checks below match.
    LayoutService first("<Meta/>", false, "127.0.0.1");
    ASSERT_TRUE(first.start());
    const std::string port = std::to_string(first.port);
    EXPECT_EQ(first.process->awaitLine("Server at Port", patience),
              "Server at Port " + port + " started. Bound at 127.0.0.1");

    e2e::ServiceInstallation second;
    second.directory.write("ZelService.xml", "<Config><Service><Server><Enabled>1</Enabled><Port>" + port +
                                                 "</Port></Server></Service></Config>");
    // The second service asks for the same port without a binding, so its server must fail to
    // start.
    auto process = second.start({});
    const std::string failed = process->awaitLine("Server error: ", patience);
    EXPECT_NE(failed, "");
    // "Server error: " is 14 characters, so a longer line carries some reason after the prefix.
    EXPECT_GT(failed.size(), 14u);
    // The service still becomes ready after its server failed.
    EXPECT_EQ(process->awaitLine("Service is ready.", patience), "Service is ready.");
    process->signal(ChildProcess::TERMINATE);
    EXPECT_EQ(process->wait(patience), 0);
    // The failed server still says it has stopped.
    std::vector<std::string> lines = process->getLines();
    // The server that failed still reports it stopped before the service stops.
    EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
              (std::vector<std::string>{"Server stopped.", "Service has stopped."}));
    // The first one serves on.
    std::unique_ptr<LineClient> client = connected(first.port);
}

TEST(ZelServiceChannelsTest, RestartOverTcpRunsANewPassThatASignalStillStops) {
    LayoutService layout("<Meta/>", false);
    ASSERT_TRUE(layout.start());
    {
        // Its answer may or may not get out before the stop closes the connection.
        std::unique_ptr<LineClient> client = connected(layout.port);
        client->send("<Restart/>\n");
        // The client's connection ends as the old pass stops.
        EXPECT_TRUE(client->awaitEnd());
    }
    // Index 1 because the first pass already printed ready once.
    ASSERT_EQ(layout.process->awaitLine("Service is ready.", patience, 1), "Service is ready.");
    layout.process->signal(ChildProcess::TERMINATE);
    EXPECT_EQ(layout.process->wait(patience), 0);
    // Reduces the output to banners and ready or stop lines, so the sequence of passes is compared
    // whatever else was printed.
    std::vector<std::string> passes;
    for (const std::string& line : layout.process->getLines()) {
        if (line.find("Norvane") != std::string::npos) {
            passes.push_back("(banner)");
        } else if (line == "Service is ready." || line == "Service has stopped.") {
            passes.push_back(line);
        }
    }
    // Exactly two complete passes: the signal during the second stops it, and no third pass
    // starts.
    EXPECT_EQ(passes, (std::vector<std::string>{"(banner)", "Service is ready.", "Service has stopped.",
                                                "(banner)", "Service is ready.", "Service has stopped."}));
}

} // namespace

