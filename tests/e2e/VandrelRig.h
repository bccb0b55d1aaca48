#pragma once

// VandrelService beside ZelService on both simulators, everything in one temporary directory: the
// Velmora on velmora-sim as system 1 (track log in a file), an HSI-88 on hsi88-sim as system 2 with one
// module on the left bus, and the virtual port inside the directory. The installation holds
// VandrelInstaller as well, which registers the virtual port there before VandrelService may open it.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/E2eSupport.h"
#include "tests/e2e/StationService.h"
#include "vorn/platform/ChildProcess.h"
#include "vorn/platform/SerialClient.h"

namespace e2e {

class VandrelRig {
public:
    // installed: the virtual port is registered at once.
    explicit VandrelRig(bool installed = true)
        : devices("VORN_DEVICE_DIR=" + installation.directory.getPath()) {
        std::filesystem::copy_file(VANDREL_SERVICE_PROGRAM, installation.directory.file("VandrelService"));
        // A copy, not a link: the installer finds the installation from its real path.
        const std::filesystem::path inf = installation.directory.file("Vandrel/64/Windows10/Vandrel.inf");
        std::filesystem::create_directories(inf.parent_path());
        std::filesystem::copy_file(VANDREL_INSTALLER_PROGRAM, installerPath());
        std::filesystem::copy_file(VANDREL_INF_SOURCE, inf);
        if (installed) {
            EXPECT_EQ(0, runInstaller("i"));
        }
    }

    std::string installerPath() const { return installation.directory.file("Vandrel/64/VandrelInstaller64"); }

    // VandrelInstaller with its command letter; its exit code.
    int runInstaller(const std::string& command) {
        vorn::platform::ChildProcess installer(installerPath(), {command});
        return installer.wait(patience);
    }

    ~VandrelRig() {
        vandrel.reset();
        stopZelService();
        for (std::unique_ptr<vorn::platform::ChildProcess>* simulator : {&station, &feedback}) {
            if (*simulator) {
                (*simulator)->closeInput();
                (*simulator)->wait(patience);
            }
        }
    }

    // Both simulators and ZelService, with console input.
    bool startZelService() {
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
        const auto configuration = [](uint32_t servicePort) {
            return "<Config><Service><Server><Enabled>1</Enabled><Port>" + std::to_string(servicePort) +
                   "</Port></Server><Systems><Velmora Id=\"1\"><Enabled>1</Enabled><Port>0</Port></Velmora>"
                   "<Hsi88 Id=\"2\"><Enabled>1</Enabled><PortType>USB</PortType><Port>1</Port>"
                   "<Moduls Port=\"Left\">1</Moduls><Moduls Port=\"Middle\">0</Moduls>"
                   "<Moduls Port=\"Right\">0</Moduls></Hsi88></Systems></Service></Config>";
        };
        zelService = startOnFreePort(installation, configuration,
                                     {"<Meta XmlMessages='1' ConsoleInput='1'/>"}, {devices}, port);
        return zelService != nullptr;
    }

    void stopZelService() {
        if (!zelService) return;
        zelService->signal(vorn::platform::ChildProcess::TERMINATE);
        zelService->wait(patience);
    }

    // The configuration file of VandrelService: the emulator mode and its function groups' systems.
    static std::string configuration(uint32_t port, const std::string& mode, unsigned int control = 1) {
        const auto group = [](const std::string& type, unsigned int system) {
            return "<FunctionGroup Type=\"" + type + "\"><SystemId>" + std::to_string(system) +
                   "</SystemId></FunctionGroup>";
        };
        return "<Config><Service><Host>127.0.0.1</Host><Port>" + std::to_string(port) +
               "</Port><Emulator><Mode>" + mode + "</Mode>" + group("Power", 1) + group("Control", control) +
               group("Switch", 1) + group("Feedback", 2) + "</Emulator></Service></Config>";
    }

    std::string portPath() const { return installation.directory.file("ttyVandrel0"); }

    std::unique_ptr<vorn::platform::ChildProcess> startVandrel(const std::string& meta) {
        return std::unique_ptr<vorn::platform::ChildProcess>(new vorn::platform::ChildProcess(
            installation.directory.file("VandrelService"), {meta}, {devices, "VANDREL_PORT=" + portPath()},
            installation.directory.getPath()));
    }

    // Writes the configuration and starts VandrelService; true once it is ready.
    bool start(const std::string& mode, bool consoleInput = false) {
        installation.directory.write("VandrelService.xml", configuration(port, mode));
        vandrel = startVandrel(consoleInput ? "<Meta XmlMessages='1' ConsoleInput='1'/>"
                                            : "<Meta XmlMessages='1'/>");
        if (vandrel->awaitLine(xmlMessage(1, "Service is ready."), patience).empty()) {
            ADD_FAILURE() << "VandrelService did not start: " << vandrel->getErrors();
            return false;
        }
        return true;
    }

    // A console request to VandrelService; its answer.
    std::string console(const std::string& request) {
        size_t answers = StationService::count(vandrel->getLines(), "<Response ");
        vandrel->send(request + "\n");
        return vandrel->awaitLine("<Response ", patience, answers);
    }

    bool awaitTrack(const std::string& text, size_t count = 1) {
        return awaitTrackLog(installation.directory.file("track.log"), text, count);
    }
    Lines trackWith(const std::string& text) {
        return trackLogWith(installation.directory.file("track.log"), text);
    }

    // hsi88-sim answers nothing; the change shows in what the control program reads.
    bool contact(unsigned int contact, bool closed) {
        return feedback->send("contact 1 " + std::to_string(contact) + (closed ? " 1\n" : " 0\n"));
    }

    ServiceInstallation installation;
    const std::string devices;
    uint32_t port = 0;
    std::unique_ptr<vorn::platform::ChildProcess> station;
    std::unique_ptr<vorn::platform::ChildProcess> feedback;
    std::unique_ptr<vorn::platform::ChildProcess> zelService;
    std::unique_ptr<vorn::platform::ChildProcess> vandrel;
};

// The numbers of the numbered messages a process wrote, in order.
inline std::vector<unsigned int> messageIds(vorn::platform::ChildProcess& process) {
    std::vector<unsigned int> ids;
    const std::string prefix = "<Message Id=\"";
    for (const std::string& line : process.getLines())
        if (line.compare(0, prefix.size(), prefix) == 0)
            ids.push_back(std::stoul(line.substr(prefix.size(), 4)));
    return ids;
}

// A control program on the virtual port with a typical serial program's settings.
class ControlProgram {
public:
    bool open(const std::string& path, uint32_t baud) {
        return port.open(path) == 0 && port.configure(vorn::platform::SerialClient::TYPICAL, baud) == 0;
    }

    // Writes the bytes and reads until count answer bytes came (or a second passed without one).
    std::string exchange(const std::string& bytes, size_t count) {
        std::string answer;
        EXPECT_EQ(0, port.write(bytes));
        if (count > 0) port.read(answer, count, 10000);
        return answer;
    }

    // Sends the bytes until the answer is the wanted one: events travel through ZelService meanwhile.
    bool exchangeUntil(const std::string& bytes, const std::string& wanted) {
        const auto end = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < end) {
            if (exchange(bytes, wanted.size()) == wanted) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    void close() { port.hangUpAndClose(); }

    vorn::platform::SerialClient port;
};

inline std::string bytes(std::initializer_list<int> values) {
    std::string text;
    for (int value : values)
        text.push_back(static_cast<char>(value));
    return text;
}

} // namespace e2e
