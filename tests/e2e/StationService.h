#pragma once

// ZelService with the Velmora as its command station on velmora-sim, for the end-to-end tests.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/E2eSupport.h"
#include "tests/support/LineClient.h"

namespace e2e {

typedef std::vector<std::string> Lines;

const std::string ok = "<Response Errors=\"0\" System=\"1\">";

// A track log of velmora-sim without times.
inline Lines trackLog(const std::string& path) {
    std::ifstream file(path);
    Lines lines;
    std::string line;
    while (std::getline(file, line))
        lines.push_back(line.substr(line.find(' ') + 1));
    return lines;
}

inline Lines trackLogWith(const std::string& path, const std::string& text) {
    Lines found;
    for (const std::string& line : trackLog(path))
        if (line.find(text) != std::string::npos) found.push_back(line);
    return found;
}

// The simulator writes its log from its own threads: the file is read again until the lines come.
inline bool awaitTrackLog(const std::string& path, const std::string& text, size_t count = 1) {
    auto end = std::chrono::steady_clock::now() + patience;
    while (trackLogWith(path, text).size() < count) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// ZelService with XML messages, console input and its TCP server, and the Velmora as system 1 on
// velmora-sim's ZelUsb0, whose track log goes to a file.
class StationService {
public:
    StationService() : devices("VORN_DEVICE_DIR=" + installation.directory.getPath()) {}

    ~StationService() {
        stopService();
        if (simulator) {
            simulator->closeInput();
            simulator->wait(patience);
        }
    }

    // The simulator commands run before the service starts; settings are child elements of the
    // Velmora entry.
    bool start(const Lines& simulatorCommands = {}, const std::string& settings = "") {
        simulator.reset(new vorn::platform::ChildProcess(
            VELMORA_SIM_PROGRAM, {"0", "--log", installation.directory.file("track.log")}, {devices}));
        if (simulator->awaitLine("ZelUsb0 ", patience).empty()) {
            ADD_FAILURE() << "velmora-sim did not start: " << simulator->getErrors();
            return false;
        }
        for (const std::string& command : simulatorCommands)
            if (!simulate(command)) return false;
        return startService(settings);
    }

    // Starts the service (again) on the simulator that runs.
    bool startService(const std::string& settings = "") {
        const auto configuration = [&settings](uint32_t servicePort) {
            return "<Config><Service><Server><Enabled>1</Enabled><Port>" + std::to_string(servicePort) +
                   "</Port></Server><Systems><Velmora Id=\"1\"><Enabled>1</Enabled><Port>0</Port>" +
                   settings + "</Velmora></Systems></Service></Config>";
        };
        process = startOnFreePort(installation, configuration, {"<Meta XmlMessages='1' ConsoleInput='1'/>"},
                                  {devices}, port);
        return process != nullptr;
    }

    bool simulate(const std::string& command) {
        size_t answered = count(simulator->getLines(), "ok");
        simulator->send(command + "\n");
        bool done = !simulator->awaitLine("ok", patience, answered).empty();
        EXPECT_TRUE(done) << command;
        return done;
    }

    // The bit streams velmora-sim has received so far: the n-th stream line of its track log is its n-th.
    uint64_t streams() {
        const size_t answered = count(simulator->getLines(), "streams ");
        simulator->send("stats\n");
        const std::string line = simulator->awaitLine("streams ", patience, answered);
        EXPECT_FALSE(line.empty()) << "no stats from velmora-sim";
        return line.empty() ? 0 : std::stoull(line.substr(8));
    }

    // A console request; its answer line.
    std::string console(const std::string& request) {
        size_t answers = count(process->getLines(), "<Response ");
        process->send(request + "\n");
        return process->awaitLine("<Response ", patience, answers);
    }

    // Waits until the service has taken count TCP clients in all. A client's connect returns before the
    // service has taken it, and an event that comes before is not its to hear.
    bool awaitClients(size_t count) {
        const std::string connected = xmlMessage(15, "Client connected.");
        return process->awaitLine(connected, patience, count - 1) == connected;
    }

    void stopService() {
        if (!process) return;
        process->signal(vorn::platform::ChildProcess::TERMINATE);
        process->wait(patience);
    }

    // The track log without times.
    Lines track() { return trackLog(installation.directory.file("track.log")); }

    Lines trackWith(const std::string& text) {
        return trackLogWith(installation.directory.file("track.log"), text);
    }

    bool awaitTrack(const std::string& text, size_t count = 1) {
        return awaitTrackLog(installation.directory.file("track.log"), text, count);
    }

    Lines messages(const std::string& id) {
        Lines found;
        for (const std::string& line : process->getLines())
            if (line.find("<Message Id=\"" + id + "\"") == 0) found.push_back(line);
        return found;
    }

    static size_t count(const Lines& lines, const std::string& prefix) {
        size_t found = 0;
        for (const std::string& line : lines)
            found += line.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
        return found;
    }

    e2e::ServiceInstallation installation;
    const std::string devices;
    uint32_t port = 0;
    std::unique_ptr<vorn::platform::ChildProcess> simulator;
    std::unique_ptr<vorn::platform::ChildProcess> process;
};

// The answer to a request of a TCP client: the next answer line it receives.
inline std::string request(LineClient& client, const std::string& line) {
    const size_t answers = StationService::count(client.getLines(), "<Response ");
    client.send(line + "\r\n");
    const auto end = std::chrono::steady_clock::now() + patience;
    for (;;) {
        Lines lines = client.getLines();
        if (StationService::count(lines, "<Response ") > answers) {
            for (auto it = lines.rbegin(); it != lines.rend(); ++it)
                if (it->compare(0, 10, "<Response ") == 0) return *it;
        }
        if (std::chrono::steady_clock::now() > end) return "";
        client.awaitLines(lines.size() + 1, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                end - std::chrono::steady_clock::now()));
    }
}

// The configuration of ZelService with its TCP server on the port, the Velmora as system 1 on ZelUsb0
// (velmoraSettings are further child elements of its entry) and an HSI-88 as system 2 on USB port 1
// with one module on the right bus.
inline std::string layoutConfiguration(uint32_t servicePort, const std::string& velmoraSettings = "") {
    return "<Config><Service><Server><Enabled>1</Enabled><Port>" + std::to_string(servicePort) +
           "</Port></Server><Systems><Velmora Id=\"1\"><Enabled>1</Enabled><Port>0</Port>" + velmoraSettings +
           "</Velmora><Hsi88 Id=\"2\"><Enabled>1</Enabled><PortType>USB</PortType><Port>1</Port>"
           "<Moduls Port=\"Left\">0</Moduls><Moduls Port=\"Middle\">0</Moduls>"
           "<Moduls Port=\"Right\">1</Moduls></Hsi88></Systems></Service></Config>";
}

// ZelService with its TCP server and both simulators: the Velmora as system 1 on velmora-sim's ZelUsb0
// with its track log in a file, and an HSI-88 as system 2 on hsi88-sim (USB port 1, one module on the
// right bus). With console input the service takes requests on its standard input and refuses Shutdown and
// Restart over TCP; without it, it obeys them.
class LayoutStationService {
public:
    explicit LayoutStationService(bool withConsoleInput)
        : consoleInput(withConsoleInput), devices("VORN_DEVICE_DIR=" + installation.directory.getPath()) {}

    ~LayoutStationService() {
        stopService();
        for (std::unique_ptr<vorn::platform::ChildProcess>* simulator : {&station, &feedback}) {
            if (*simulator) {
                (*simulator)->closeInput();
                (*simulator)->wait(patience);
            }
        }
    }

    // velmoraSettings are child elements of the Velmora entry.
    bool start(const std::string& velmoraSettings = "") {
        station.reset(new vorn::platform::ChildProcess(
            VELMORA_SIM_PROGRAM, {"0", "--log", installation.directory.file("track.log")}, {devices}));
        if (station->awaitLine("ZelUsb0 ", patience).empty()) {
            ADD_FAILURE() << "velmora-sim did not start: " << station->getErrors();
            return false;
        }
        feedback.reset(new vorn::platform::ChildProcess(HSI88_SIM_PROGRAM, {"usb", "1"}, {devices}));
        if (feedback->awaitLine("USB1 ", patience).empty()) {
            ADD_FAILURE() << "hsi88-sim did not start: " << feedback->getErrors();
            return false;
        }
        const auto configuration = [&velmoraSettings](uint32_t servicePort) {
            return layoutConfiguration(servicePort, velmoraSettings);
        };
        const std::string meta =
            consoleInput ? "<Meta XmlMessages='1' ConsoleInput='1'/>" : "<Meta XmlMessages='1'/>";
        process = startOnFreePort(installation, configuration, {meta}, {devices}, port);
        return process != nullptr;
    }

    // A command to velmora-sim, answered by its "ok".
    bool simulate(const std::string& command) {
        size_t answered = StationService::count(station->getLines(), "ok");
        station->send(command + "\n");
        bool done = !station->awaitLine("ok", patience, answered).empty();
        EXPECT_TRUE(done) << command;
        return done;
    }

    // Waits until velmora-sim's track log holds count lines with the text.
    bool awaitTrack(const std::string& text, size_t count = 1) {
        return awaitTrackLog(installation.directory.file("track.log"), text, count);
    }

    Lines trackWith(const std::string& text) {
        return trackLogWith(installation.directory.file("track.log"), text);
    }

    // Whether velmora-sim has the track power on now.
    bool stationPower() {
        const size_t answered = StationService::count(station->getLines(), "streams ");
        station->send("stats\n");
        return station->awaitLine("streams ", patience, answered).find(" power on ") != std::string::npos;
    }

    // Waits until the service's TCP server has started count times (a restart starts it again).
    bool awaitServer(size_t count) {
        return !process->awaitLine("<Message Id=\"0011\"", patience, count - 1).empty();
    }

    void stopService() {
        if (!process) return;
        process->signal(vorn::platform::ChildProcess::TERMINATE);
        process->wait(patience);
    }

    const bool consoleInput;
    e2e::ServiceInstallation installation;
    const std::string devices;
    uint32_t port = 0;
    std::unique_ptr<vorn::platform::ChildProcess> station;
    std::unique_ptr<vorn::platform::ChildProcess> feedback;
    std::unique_ptr<vorn::platform::ChildProcess> process;
};

} // namespace e2e
