// ZelService stopped while its command station goes away, round after round: every stop ends with
// exit code 0 and its closing messages, whatever the station does meanwhile.
#include <cstddef>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/E2eSupport.h"
#include "vorn/platform/ChildProcess.h"

namespace {

using e2e::patience;
using e2e::xmlMessage;
using vorn::platform::ChildProcess;

// The rounds of the race in all, shared out among rigs that run side by side.
const int raceRounds = 200;
const int rigs = 4;

// How the service is stopped and how its station ends against that stop.
enum class Ending {
    consoleThenStation, // the program that started both ends: first the console input, then the station
    stationThenConsole,
    stationKilled, // the station dies, the console input ends
    terminated,    // SIGTERM to the service, the station ends with it
};

const Ending endings[] = {Ending::consoleThenStation, Ending::stationThenConsole, Ending::stationKilled,
                          Ending::terminated};

// ZelService with console input and the Velmora, which saves its decoder states, on velmora-sim; each
// rig in a directory of its own, so that rigs run side by side.
class StopRig {
public:
    StopRig() : devices("VORN_DEVICE_DIR=" + installation.directory.getPath()) {
        installation.directory.write(
            "ZelService.xml",
            "<Config><Service><Systems><Velmora Id=\"1\"><Enabled>1</Enabled><Port>0</Port>"
            "<SaveDecoderStates>1</SaveDecoderStates></Velmora></Systems></Service></Config>");
    }

    // Starts the station and the service; false, with the reason as a failure, when either fails.
    bool start(const std::string& round) {
        station.reset(new ChildProcess(VELMORA_SIM_PROGRAM, {"0"}, {devices}));
        if (station->awaitLine("ZelUsb0 ", patience).empty()) {
            ADD_FAILURE() << round << ": velmora-sim did not start: " << station->getErrors();
            return false;
        }
        service = installation.start({"<Meta XmlMessages='1' ConsoleInput='1'/>"}, {devices});
        if (service->awaitLine(xmlMessage(1, "Service is ready."), patience).empty() ||
            service->awaitLine("<Message Id=\"0009\"", std::chrono::milliseconds(0)).empty()) {
            ADD_FAILURE() << round << ": the service did not start on the station: " << service->getErrors();
            return false;
        }
        return true;
    }

    // Ends service and station as ending says; the service must end on its own, as after any stop.
    void end(Ending ending, const std::string& round) {
        switch (ending) {
        case Ending::consoleThenStation:
            service->closeInput();
            station->closeInput();
            break;
        case Ending::stationThenConsole:
            station->closeInput();
            service->closeInput();
            break;
        case Ending::stationKilled:
            station->signal(ChildProcess::KILL);
            service->closeInput();
            break;
        case Ending::terminated:
            service->signal(ChildProcess::TERMINATE);
            station->closeInput();
            break;
        }
        expectStopped(round);
        station.reset();
    }

    void expectStopped(const std::string& round) {
        const int exitCode = service->wait(patience);
        EXPECT_EQ(0, exitCode) << round << ": " << service->getErrors();
        if (exitCode == 0) {
            EXPECT_FALSE(service
                             ->awaitLine(xmlMessage(10, "Velmora has stopped. System-Id: 1"),
                                         std::chrono::milliseconds(0))
                             .empty())
                << round;
            EXPECT_FALSE(
                service->awaitLine(xmlMessage(2, "Service has stopped."), std::chrono::milliseconds(0))
                    .empty())
                << round;
        }
        service.reset();
    }

    e2e::ServiceInstallation installation;
    const std::string devices;
    std::unique_ptr<ChildProcess> station;
    std::unique_ptr<ChildProcess> service;
};

TEST(ZelServiceStopRaceTest, EveryStopEndsWhileTheStationGoesAway) {
    // All made before any rig starts a program: a child forked while another thread copies the service
    // would hold the copy open for writing, and its exec would fail as busy.
    std::vector<std::unique_ptr<StopRig>> stopRigs;
    for (int rig = 0; rig < rigs; ++rig) {
        stopRigs.emplace_back(new StopRig());
    }
    std::vector<std::thread> running;
    for (int rig = 0; rig < rigs; ++rig) {
        running.emplace_back([rig, &stopRigs] {
            StopRig& stopRig = *stopRigs[static_cast<std::size_t>(rig)];
            for (int round = rig; round < raceRounds; round += rigs) {
                const std::string name = "round " + std::to_string(round);
                if (!stopRig.start(name)) return;
                stopRig.end(endings[static_cast<std::size_t>(round) % (sizeof endings / sizeof endings[0])],
                            name);
                if (::testing::Test::HasFailure()) return;
            }
        });
    }
    for (std::thread& thread : running) {
        thread.join();
    }
}

// A station that hangs (stopped, its connection open) answers nothing, not even the cancel of a call:
// the stop gives it up, saves the decoder states and ends.
TEST(ZelServiceStopRaceTest, StopEndsWhileTheStationHangs) {
    StopRig rig;
    ASSERT_TRUE(rig.start("hanging station"));
    rig.station->signal(ChildProcess::STOP);
    rig.service->closeInput();
    rig.expectStopped("hanging station");
    EXPECT_TRUE(std::ifstream(rig.installation.directory.file("ZelDecoderState.xml")).good());
    rig.station->signal(ChildProcess::CONTINUE);
}

} // namespace
