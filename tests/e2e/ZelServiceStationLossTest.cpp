// ZelService when its hardware stalls or goes away: a station that stops answering for a while is
// waited for and takes the commands afterwards; a station or an HSI-88 that is gone is told to every
// client at once, refuses what needs it, and a restart takes up a new one.
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/E2eSupport.h"
#include "tests/e2e/StationService.h"
#include "tests/support/LineClient.h"
#include "tests/support/StoppedProcess.h"

namespace {

using e2e::ok;
using e2e::patience;
using e2e::xmlMessage;
using vorn::platform::ChildProcess;

typedef std::vector<std::string> Lines;

const std::string connected = xmlMessage(15, "Client connected.");

std::string refused(unsigned int id, const std::string& text) {
    char number[8];
    std::snprintf(number, sizeof number, "%04u", id);
    return "<Response Errors=\"1\" System=\"0\"><Message Id=\"" + std::string(number) + "\">" + text +
           "</Message></Response>";
}

const std::string powerOn = ok + "<Power>1</Power></Response>";
const std::string powerOff = ok + "<Power>0</Power></Response>";

std::string loco(unsigned int speed) {
    return "<Set><Loco Address=\"3\" Protocol=\"M2\"><Speed Direction=\"forwards\">" + std::to_string(speed) +
           "</Speed></Loco></Set>";
}

TEST(ZelServiceStationLossTest, AStationThatStallsIsWaitedForAndTakesTheCommandsAfterwards) {
    const std::chrono::seconds stall(10);
    e2e::StationService service;
    ASSERT_TRUE(service.start());
    LineClient watcher(service.port);
    ASSERT_TRUE(service.awaitClients(1));
    ASSERT_EQ(service.console("<Set System=\"1\"><Power>1</Power></Set>"), powerOn);
    ASSERT_TRUE(service.awaitTrack("power on bytes 04 02 01 00"));
    ASSERT_TRUE(watcher.awaitLine("<Event System=\"1\"><Power>1</Power></Event>"));

    service.simulator->signal(ChildProcess::STOP);
    ASSERT_TRUE(awaitStopped(service.simulator->getProcessId(), patience));
    const auto stopped = std::chrono::steady_clock::now();
    // A locomotive's state waits for the track, as it always does.
    EXPECT_EQ(service.console(loco(5)).find(ok), 0u);
    // Power off goes to the station, which takes it once it goes on; power on must not come later than
    // its answer.
    EXPECT_EQ(service.console("<Set System=\"1\"><Power>0</Power></Set>"), powerOff);
    EXPECT_EQ(service.console("<Set System=\"1\"><Power>1</Power></Set>"),
              refused(40, "Error while sending a request to the zel usb driver."));
    // The station is described without asking it.
    EXPECT_NE(service.console("<Query><System/></Query>").find("<System Id=\"1\" Type=\"1\""),
              std::string::npos);
    std::this_thread::sleep_until(stopped + stall);
    service.simulator->signal(ChildProcess::CONTINUE);

    // The start's power off, then those of the stall.
    EXPECT_TRUE(service.awaitTrack("power off bytes 04 02 00 00", 3));
    ASSERT_EQ(service.console("<Set System=\"1\"><Power>1</Power></Set>"), powerOn);
    EXPECT_TRUE(service.awaitTrack("MM loco a=3 f0=0 v=6 "));
    EXPECT_EQ(service.console(loco(7)).find(ok), 0u);
    EXPECT_TRUE(service.awaitTrack("MM loco a=3 f0=0 v=8 "));
    // The other client heard of the locomotive and of the power as ever, and of nothing else.
    Lines power;
    for (const std::string& line : watcher.awaitLines(5)) {
        if (line.find("<Loco ") == std::string::npos) power.push_back(line);
    }
    EXPECT_EQ(power, (Lines{"<Event System=\"1\"><Power>1</Power></Event>",
                            "<Event System=\"1\"><Power>0</Power></Event>",
                            "<Event System=\"1\"><Power>1</Power></Event>"}));
    // The power as the station switched it: off at the start, on, then in the stall off and the
    // refused on, which the station took late and at once switched off again, then on.
    Lines switched;
    for (const std::string& line : service.trackWith("power o"))
        switched.push_back(line.substr(0, line.find(" bytes")));
    EXPECT_EQ(switched, (Lines{"power off", "power on", "power off", "power on", "power off", "power on"}));
    EXPECT_EQ(service.console("<Shutdown/>"), "<Response Errors=\"0\" System=\"0\"/>");
    EXPECT_EQ(service.process->wait(patience), 0);
    for (const std::string& line : service.process->getLines())
        EXPECT_EQ(line.find("Bus events end"), std::string::npos) << line;
    EXPECT_EQ(service.process->getErrors(), "");
}

TEST(ZelServiceStationLossTest, AStationThatIsGoneIsToldToEveryClientAndARestartTakesUpANewOne) {
    e2e::LayoutStationService layout(true);
    ASSERT_TRUE(layout.start());
    LineClient a(layout.port);
    LineClient b(layout.port);
    ASSERT_EQ(layout.process->awaitLine(connected, patience, 1), connected);
    auto console = [&layout](const std::string& request) {
        const std::size_t answers = e2e::StationService::count(layout.process->getLines(), "<Response ");
        layout.process->send(request + "\n");
        return layout.process->awaitLine("<Response ", patience, answers);
    };
    ASSERT_EQ(console("<Set System=\"1\"><Power>1</Power></Set>"), powerOn);
    const std::string powerEvent = "<Event System=\"1\"><Power>1</Power></Event>";
    ASSERT_TRUE(a.awaitLine(powerEvent));
    ASSERT_TRUE(b.awaitLine(powerEvent));

    layout.station->signal(ChildProcess::KILL);
    layout.station->wait(patience);
    const Lines heard = {"<Event System=\"1\"><SystemError ErrorCode=\"64\">Error: the Velmora is "
                         "inactive.</SystemError></Event>",
                         "<Event System=\"1\"><Power>0</Power></Event>"};
    EXPECT_EQ(a.awaitLines(3), (Lines{powerEvent, heard[0], heard[1]}));
    EXPECT_EQ(b.awaitLines(3), (Lines{powerEvent, heard[0], heard[1]}));
    for (const std::string& line : heard)
        EXPECT_EQ(layout.process->awaitLine(line, patience), line);

    const std::string inactive = refused(64, "Error: the Velmora is inactive.");
    EXPECT_EQ(console("<Set System=\"1\"><Power>1</Power></Set>"), inactive);
    EXPECT_EQ(console(loco(5)), inactive);
    EXPECT_EQ(console("<Set><Decoder Address=\"6\" Protocol=\"M\" Port=\"1\">1</Decoder></Set>"), inactive);
    EXPECT_EQ(console("<Query System=\"1\"><Power/></Query>"), powerOff);
    const std::string systems = console("<Query><System/></Query>");
    EXPECT_NE(systems.find("<System Id=\"1\" Type=\"1\" Name=\"Velmora\" Port=\"USB0\" Active=\"false\""),
              std::string::npos)
        << systems;
    EXPECT_NE(systems.find("<System Id=\"2\" Type=\"2\" Name=\"HSI-88\" Port=\"USB1\" Active=\"true\""),
              std::string::npos)
        << systems;

    layout.station.reset(new ChildProcess(VELMORA_SIM_PROGRAM,
                                          {"0", "--log", layout.installation.directory.file("track2.log")},
                                          {layout.devices}));
    ASSERT_NE(layout.station->awaitLine("ZelUsb0 ", patience), "") << layout.station->getErrors();
    EXPECT_EQ(console("<Restart System=\"1\"/>"), "<Response Errors=\"0\" System=\"1\"/>");
    EXPECT_TRUE(a.awaitLine("<Event System=\"1\"><Restart/></Event>"));
    EXPECT_EQ(console("<Set System=\"1\"><Power>1</Power></Set>"), powerOn);
    EXPECT_TRUE(layout.stationPower());
    layout.stopService();
    EXPECT_EQ(layout.process->getErrors(), "");
}

TEST(ZelServiceStationLossTest, AnHsi88ThatIsGoneIsToldToEveryClient) {
    e2e::LayoutService layout("<Meta XmlMessages='1'/>");
    ASSERT_TRUE(layout.start());
    LineClient a(layout.port);
    LineClient b(layout.port);
    ASSERT_EQ(layout.process->awaitLine(connected, patience, 1), connected);

    layout.simulator->signal(ChildProcess::KILL);
    layout.simulator->wait(patience);
    const std::string lost = "<Event System=\"2\"><SystemError ErrorCode=\"65\">Error: the HSI-88 is "
                             "inactive.</SystemError></Event>";
    EXPECT_EQ(a.awaitLines(1), Lines{lost});
    EXPECT_EQ(b.awaitLines(1), Lines{lost});
    a.send("<Query><Feedback Bus=\"right\" Address=\"1\"/></Query>\n");
    EXPECT_EQ(a.awaitLines(2), (Lines{lost, refused(65, "Error: the HSI-88 is inactive.")}));
    layout.process->signal(ChildProcess::TERMINATE);
    EXPECT_EQ(layout.process->wait(patience), 0);
    EXPECT_EQ(layout.process->getErrors(), "");
}

} // namespace
