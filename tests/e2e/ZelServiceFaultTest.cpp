// ZelService against clients that misbehave, a command station that disappears and an HSI-88 that
// sends noise: it stays up, says what happened and serves everyone else on.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/E2eSupport.h"
#include "tests/e2e/StationService.h"
#include "tests/support/LineClient.h"

namespace {

using e2e::patience;
using e2e::xmlMessage;
using vorn::platform::ChildProcess;

typedef std::vector<std::string> Lines;

std::size_t countOf(const Lines& lines, const std::string& line) {
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

const std::string connected = xmlMessage(15, "Client connected.");
const std::string disconnected = xmlMessage(16, "Client disconnected.");

using e2e::FloodWatcher;
using e2e::LayoutService;

const char* const xmlMeta = "<Meta XmlMessages='1'/>";

TEST(ZelServiceFaultTest, AClientThatNeverReadsIsDroppedAndTheOthersLoseNothing) {
    LayoutService layout(xmlMeta);
    ASSERT_TRUE(layout.start());
    const int service = layout.process->getProcessId();
    const std::size_t idle = e2e::threadCount(service);
    std::unique_ptr<FloodWatcher> watcher(new FloodWatcher(layout.port));
    std::unique_ptr<LineClient> stalled(new LineClient(layout.port, false));
    ASSERT_EQ(layout.process->awaitLine(connected, patience, 1), connected);

    // Events flow, and the stalled client's own answers pile up too: each names most of an overlong
    // value (about 1 KB), so that its connection and then its output queue fill soon.
    std::string requests;
    for (int i = 0; i < 100; ++i) {
        requests += "<Query><Feedback Bus=\"right\" Address=\"" + std::string(3000, '7') + "\"/></Query>\n";
    }
    std::size_t rounds = 0;
    while (countOf(layout.process->getLines(), disconnected) == 0 && rounds < 1000) {
        ASSERT_TRUE(watcher->flood(*layout.simulator)) << watcher->getFailure();
        try {
            stalled->send(requests);
        } catch (const std::exception&) {
            // Dropped already.
        }
        ++rounds;
    }
    ASSERT_EQ(layout.process->awaitLine(disconnected, patience), disconnected) << rounds << " rounds";

    // The watcher got every event of the flood, and the service answers it as before.
    EXPECT_TRUE(watcher->flood(*layout.simulator));
    EXPECT_EQ(watcher->getFailure(), "");
    EXPECT_EQ(watcher->getEvents(), (rounds + 1) * e2e::eventsPerRound);
    EXPECT_EQ(watcher->request("<Query><Version/></Query>"), e2e::versionAnswer);
    // Reading at last, the stalled client finds its connection ended.
    stalled->startReading();
    EXPECT_TRUE(stalled->awaitEnd());
    stalled.reset();
    watcher.reset();
    EXPECT_EQ(e2e::awaitThreadCount(service, idle), idle);
    // The service has written its line when its thread is gone; this side may not have read it yet.
    EXPECT_EQ(layout.process->awaitLine(disconnected, patience, 1), disconnected);
    EXPECT_EQ(countOf(layout.process->getLines(), disconnected), 2u);
    EXPECT_EQ(layout.process->getErrors(), "");
}

TEST(ZelServiceFaultTest, ClientsThatNeverReadDoNotHoldUpTheStop) {
    e2e::StationService station;
    ASSERT_TRUE(station.start({}, "<SaveDecoderStates>1</SaveDecoderStates>"));
    for (const char* request : {"<Set><Power>1</Power></Set>",
                                "<Set><Decoder Address=\"6\" Protocol=\"M\" Port=\"1\">1</Decoder></Set>"}) {
        const std::string answer = station.console(request);
        ASSERT_EQ(answer.compare(0, e2e::ok.size(), e2e::ok), 0) << answer;
    }
    // Each client sends a pile of requests whose answers and events it never reads.
    std::string requests;
    for (int i = 0; i < 400; ++i) {
        requests += "<Set><Loco Address=\"" + std::to_string(3 + i % 50) +
                    "\" Protocol=\"D2\"><Speed Direction=\"forwards\">" + std::to_string(i % 14) +
                    "</Speed></Loco></Set>\n";
    }
    std::vector<std::unique_ptr<LineClient>> clients;
    for (int i = 0; i < 200; ++i) {
        clients.emplace_back(new LineClient(station.port, false));
        try {
            clients.back()->send(requests);
        } catch (const std::exception&) {
            // Given up already.
        }
    }
    station.stopService();
    EXPECT_EQ(station.process->wait(patience), 0) << station.process->getErrors();
    const Lines lines = station.process->getLines();
    EXPECT_EQ(countOf(lines, xmlMessage(10, "Velmora has stopped. System-Id: 1")), 1u);
    EXPECT_EQ(countOf(lines, xmlMessage(2, "Service has stopped.")), 1u);
    // The states were saved at the stop.
    std::ifstream saved(station.installation.directory.file("ZelDecoderState.xml"));
    const std::string state((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    EXPECT_NE(state.find("<Decoder Address=\"6\" Protocol=\"M\" Port=\"1\">1</Decoder>"), std::string::npos)
        << state;
}

TEST(ZelServiceFaultTest, ATimeWithoutDescriptorsDoesNotEndTheServer) {
#if defined(__SANITIZE_ADDRESS__)
    // The undefined-behaviour checks of that build test whether memory can be read through a pipe they
    // open: in a process without a free descriptor they report a fault where there is none and end it.
    GTEST_SKIP() << "the sanitizer's type checks need descriptors of their own";
#endif
    for (bool crowdLeaves : {true, false}) {
        SCOPED_TRACE(crowdLeaves ? "the crowd leaves, then the stop" : "the stop while the crowd stays");
        // Room for the service's own descriptors and a few dozen clients: a crowd of 80 runs it out.
        e2e::ServiceInstallation installation;
        installation.launcher = {"/usr/bin/prlimit", "--nofile=64:64"};
        uint32_t port = 0;
        auto process = e2e::startOnFreePort(installation, e2e::serverOnly, {xmlMeta}, {}, port);
        ASSERT_TRUE(process);
        const std::string version = "<Query><Version/></Query>";
        LineClient before(port);
        EXPECT_EQ(e2e::request(before, version), e2e::versionAnswer);

        std::vector<std::unique_ptr<LineClient>> crowd;
        for (int i = 0; i < 80; ++i) {
            crowd.emplace_back(new LineClient(port));
        }
        const std::string wanting = e2e::awaitLineWith(*process, "<Message Id=\"0014\"");
        EXPECT_EQ(wanting,
                  xmlMessage(14, "Server error: Network error. Too many open files (Errorcode:24)", 2));
        // The client from before is served throughout; the failures, one after another while the crowd
        // stays, are told once.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(e2e::request(before, version), e2e::versionAnswer);
        EXPECT_EQ(countOf(process->getLines(), wanting), 1u);

        if (crowdLeaves) {
            // Once the crowd has gone, a new client is served.
            crowd.clear();
            LineClient after(port);
            EXPECT_EQ(e2e::request(after, version), e2e::versionAnswer);
            EXPECT_EQ(e2e::request(before, version), e2e::versionAnswer);
        }

        // A stop ends every client it took, also while accepting waits for descriptors.
        process->signal(ChildProcess::TERMINATE);
        EXPECT_EQ(process->wait(patience), 0) << process->getErrors();
        EXPECT_TRUE(before.awaitEnd());
        const Lines lines = process->getLines();
        EXPECT_EQ(countOf(lines, xmlMessage(13, "Server stopped.")), 1u);
        EXPECT_EQ(lines.back(), xmlMessage(2, "Service has stopped."));
    }
}

TEST(ZelServiceFaultTest, AClientThatVanishesInTheMiddleOfALineLeavesNothingBehind) {
    struct Case {
        const char* name;
        // Whether it has answers it never read when it goes, which resets the connection.
        bool unread;
    };
    const Case cases[] = {{"closed", false}, {"reset", true}};
    LayoutService layout(xmlMeta);
    ASSERT_TRUE(layout.start());
    const int service = layout.process->getProcessId();
    FloodWatcher watcher(layout.port);
    const std::size_t served = e2e::threadCount(service);
    std::size_t clients = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            LineClient client(layout.port, false);
            ASSERT_EQ(layout.process->awaitLine(connected, patience, clients), connected);
            if (c.unread) {
                client.send("<Query><Version/></Query>\n");
            }
            client.send("<Query><Vers");
        }
        ++clients;
        ASSERT_EQ(layout.process->awaitLine(disconnected, patience, clients - 2), disconnected);
        EXPECT_EQ(watcher.request("<Query><Version/></Query>"), e2e::versionAnswer);
        EXPECT_EQ(e2e::awaitThreadCount(service, served), served);
    }
    const Lines lines = layout.process->getLines();
    EXPECT_EQ(countOf(lines, disconnected), 2u);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("<Message Id=\"0017\"") == 0; }),
              0);
    EXPECT_EQ(layout.process->getErrors(), "");
}

// The bytes as the simulator's raw command takes them.
std::string rawCommand(const std::string& bytes) {
    std::string command = "raw ";
    for (unsigned char c : bytes) {
        char escape[5];
        std::snprintf(escape, sizeof escape, "\\x%02X", c);
        command += escape;
    }
    return command + "\n";
}

// Noise of every kind from the HSI-88 (one module on the right bus), then a change: the noise is
// dropped without a trace, the change comes through and the service stops as ever.
void sendNoiseThenAChange(ChildProcess& simulator, ChildProcess& service, uint32_t port) {
    std::mt19937 random(23);
    std::string garbage;
    for (int i = 0; i < 2000; ++i) {
        garbage += static_cast<char>(random() & 0xFF);
    }
    const std::vector<std::string> noise = {
        garbage,
        "\r\r\r",
        std::string("\0\0\0\r", 4),
        "i\r",
        "i0\r",
        "iZZ010001\r",
        "i02010001\r",
        "i01000001\r",
        "i01020001\r",
        "i010G0001\r",
        "i01-10001\r",
        std::string(300, 'i') + "\r",
        "i01010001" + std::string(300, '0') + "\r",
        // A line cut off by the next.
        "i0101",
        "i00\r",
    };
    LineClient client(port);
    client.send("<Query><Version/></Query>\n");
    ASSERT_EQ(client.awaitLines(1), Lines{e2e::versionAnswer});
    for (const std::string& bytes : noise) {
        simulator.send(rawCommand(bytes));
    }
    simulator.send(rawCommand("\r") + "contact 1 12 1\n");
    const std::string changed = e2e::feedbackEvent(12, 1);
    ASSERT_TRUE(client.awaitLine(changed));
    client.send("<Query><Feedback Bus=\"right\" Address=\"12\"/></Query>\n");
    client.send("<Query><Feedback Bus=\"right\" Address=\"1\"/></Query>\n");
    EXPECT_EQ(client.awaitLines(4), (Lines{e2e::versionAnswer, changed,
                                           "<Response Errors=\"0\" System=\"2\"><Feedback Bus=\"right\" "
                                           "Address=\"12\">1</Feedback></Response>",
                                           "<Response Errors=\"0\" System=\"2\"><Feedback Bus=\"right\" "
                                           "Address=\"1\">0</Feedback></Response>"}));
    service.signal(ChildProcess::TERMINATE);
    EXPECT_EQ(service.wait(patience), 0);
    EXPECT_EQ(service.getLines().back(), xmlMessage(2, "Service has stopped."));
    EXPECT_EQ(service.getErrors(), "");
}

TEST(ZelServiceFaultTest, NoiseFromTheHsi88ChangesNothingAndLaterChangesStillCome) {
    {
        SCOPED_TRACE("USB");
        LayoutService layout(xmlMeta);
        ASSERT_TRUE(layout.start());
        sendNoiseThenAChange(*layout.simulator, *layout.process, layout.port);
    }
    {
        SCOPED_TRACE("COM port");
        ChildProcess simulator(HSI88_SIM_PROGRAM, {"com", "3"});
        const std::string line = simulator.awaitLine("COM3 ", patience);
        ASSERT_NE(line, "") << simulator.getErrors();
        e2e::ServiceInstallation installation;
        const auto configuration = [](uint32_t port) {
            return "<Config><Service><Server><Enabled>1</Enabled><Port>" + std::to_string(port) +
                   "</Port></Server><Systems><Hsi88 Id=\"2\"><Enabled>1</Enabled><PortType>COM"
                   "</PortType><Port>3</Port><Moduls Port=\"Right\">1</Moduls></Hsi88></Systems>"
                   "</Service></Config>";
        };
        uint32_t port = 0;
        std::unique_ptr<ChildProcess> service = e2e::startOnFreePort(installation, configuration, {xmlMeta},
                                                                     {"VORN_COM3=" + line.substr(5)}, port);
        ASSERT_TRUE(service);
        ASSERT_NE(service->awaitLine("<Message Id=\"0047\" Type=\"0\">HSI-88 is ready.", patience), "");
        sendNoiseThenAChange(simulator, *service, port);
        simulator.closeInput();
        EXPECT_EQ(simulator.wait(patience), 0);
    }
}

// The answers a client has had among its events, once it has count of them (or its lines stop).
Lines answersOf(LineClient& client, std::size_t count) {
    for (;;) {
        const Lines lines = client.getLines();
        Lines answers;
        std::copy_if(lines.begin(), lines.end(), std::back_inserter(answers),
                     [](const std::string& line) { return line.compare(0, 9, "<Response") == 0; });
        if (answers.size() >= count || client.awaitLines(lines.size() + 1).size() == lines.size()) {
            return answers;
        }
    }
}

TEST(ZelServiceFaultTest, AStationThatDisappearsWhileProgrammingIsReportedAndANewOneTakesOver) {
    e2e::StationService service;
    ASSERT_TRUE(service.start());
    LineClient client(service.port);
    client.send("<Query><Version/></Query>\n");
    ASSERT_EQ(client.awaitLines(1), Lines{e2e::versionAnswer});

    const std::string powerOn = e2e::ok + "<Power>1</Power></Response>";
    ASSERT_EQ(service.console("<Set System=\"1\"><Power>1</Power></Set>"), powerOn);
    ASSERT_EQ(service
                  .console("<Set System=\"1\"><ProgramMode Address=\"3\" Protocol=\"D\" Track=\"0\">1"
                           "</ProgramMode></Set>")
                  .find(e2e::ok),
              0u);
    service.simulator->signal(ChildProcess::KILL);
    service.simulator->wait(patience);

    // The station's link says why it ends, the clients hear that the station and its programming mode
    // are gone, and what needs the station is refused at once.
    EXPECT_NE(e2e::awaitLineWith(*service.process,
                                 "Bus events end, the station is lost: Error accessing the usb driver."),
              "");
    ASSERT_TRUE(client.awaitLine("<Event System=\"1\"><ProgramMode>0</ProgramMode></Event>"));
    const std::string inactive =
        "<Response Errors=\"1\" System=\"0\"><Message Id=\"0064\">Error: the Velmora is inactive.</Message>"
        "</Response>";
    EXPECT_EQ(service.console("<Set System=\"1\"><CvRegister RegisterAddress=\"29\">6</CvRegister></Set>"),
              inactive);
    // Everything else is served on.
    client.send("<Query><Version/></Query>\n");
    EXPECT_EQ(answersOf(client, 2), (Lines{e2e::versionAnswer, e2e::versionAnswer}));
    // The loss comes as the SystemError and then the end of the programming mode (the events of the
    // console's requests come on threads of their own, in any order around them).
    const Lines lost = {"<Event System=\"1\"><SystemError ErrorCode=\"64\">Error: the Velmora is "
                        "inactive.</SystemError></Event>",
                        "<Event System=\"1\"><ProgramMode>0</ProgramMode></Event>"};
    Lines heard = client.getLines();
    heard.erase(std::remove_if(heard.begin(), heard.end(),
                               [&lost](const std::string& line) {
                                   return std::find(lost.begin(), lost.end(), line) == lost.end();
                               }),
                heard.end());
    EXPECT_EQ(heard, lost);

    // Restarted while the station is away, the system answers with the refusal its requests now get,
    // and refuses what needs it.
    EXPECT_EQ(service.console("<Restart System=\"1\"/>"),
              "<Response Errors=\"1\" System=\"1\"><Message Id=\"0064\">Error: the Velmora is "
              "inactive.</Message></Response>");
    EXPECT_NE(e2e::awaitLineWith(
                  *service.process,
                  "<Message Id=\"0043\" Type=\"2\">Velmora starting failed: Error accessing the usb driver."),
              "");
    EXPECT_EQ(service.console("<Set System=\"1\"><Power>1</Power></Set>"), inactive);

    // A restart takes up a new station.
    service.simulator.reset(new ChildProcess(VELMORA_SIM_PROGRAM, {"0"}, {service.devices}));
    ASSERT_NE(service.simulator->awaitLine("ZelUsb0 ", patience), "") << service.simulator->getErrors();
    EXPECT_EQ(service.console("<Restart System=\"1\"/>"), "<Response Errors=\"0\" System=\"1\"/>");
    ASSERT_EQ(service.console("<Set System=\"1\"><Power>1</Power></Set>"), powerOn);
    service.simulator->send("log\n");
    ASSERT_EQ(service.simulator->awaitLine("ok", patience), "ok");
    const Lines track = service.simulator->getLines();
    EXPECT_TRUE(std::any_of(track.begin(), track.end(), [](const std::string& line) {
        return line.find(" power on bytes 04 02 01 00") != std::string::npos;
    }));

    EXPECT_EQ(service.console("<Shutdown/>"), "<Response Errors=\"0\" System=\"0\"/>");
    EXPECT_EQ(service.process->wait(patience), 0);
    EXPECT_EQ(service.messages("0010").size(), 2u);
    EXPECT_EQ(service.messages("0009").size(), 2u);
    EXPECT_EQ(service.process->getErrors(), "");
}

} // namespace
