#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vorn/platform/ChildProcess.h"

// ZelService with its TCP server on a free loopback port, in a temporary directory of its own with a
// generated configuration file, and optionally velmora-sim as its command station: system 1 on the
// device ZelUsb1 in that directory, at real track timing; and optionally hsi88-sim as its feedback
// system: system 2 on the device HsiUsb1, one module on the right bus or a number of them on the left.
// The programs stop with the rig and the directory goes.
class ServiceRig {
public:
    struct Settings {
        bool station = true;
        // velmora-sim writes its track log to a file in the directory.
        bool trackLog = false;
        // velmora-sim runs at real-time priority (through chrt, when it is there): it stands in for the
        // station and its driver, which do not wait for the machine's other programs.
        bool realTimeStation = false;
        // hsi88-sim as system 2 (when the build has it).
        bool feedback = false;
        // The HSI-88's modules on the left bus; with none, it has one on the right bus.
        uint32_t leftModules = 0;
    };

    // std::runtime_error when a program does not come up.
    explicit ServiceRig(const Settings& settings);
    ~ServiceRig();
    ServiceRig(const ServiceRig&) = delete;
    ServiceRig& operator=(const ServiceRig&) = delete;

    uint32_t getPort() const { return port; }
    int getServiceProcessId() const { return service->getProcessId(); }
    std::string getTrackLogPath() const { return (directory / "track.log").string(); }
    // The rig's temporary directory, where other programs of the installation may go beside ZelService.
    const std::filesystem::path& getDirectory() const { return directory; }

    // One command to velmora-sim; the lines it answered before its "ok". std::runtime_error for an
    // error answer or none.
    std::vector<std::string> station(const std::string& command);

    // A count of velmora-sim's "stats" line: the number after its name ("streams", "underruns").
    // std::runtime_error when the line has no such count.
    uint64_t stationCount(const std::string& name);
    // Waits until the station has received at least that many bit streams.
    void awaitStreams(uint64_t count);

    // One command to hsi88-sim (it answers none): "contact <module> <contact> <0|1>" changes a contact.
    // std::runtime_error when it takes no more.
    void feedback(const std::string& command);

    // Stops the service (as the stop signal does), then the simulators.
    void stop();

private:
    std::string configuration() const;
    void startService();

    Settings settings;
    std::filesystem::path directory;
    uint32_t port = 0;
    std::unique_ptr<vorn::platform::ChildProcess> simulator;
    std::unique_ptr<vorn::platform::ChildProcess> feedbackSimulator;
    std::unique_ptr<vorn::platform::ChildProcess> service;
    // The lines of velmora-sim's output taken by the commands so far.
    size_t stationLinesSeen = 0;
};

// The frame of a measuring program: body's exit code with the network started; an exception that
// leaves body is printed after the program's name and gives 1.
int runMeasuringProgram(const char* name, const std::function<int()>& body);

// The service's resident set in kilobytes after it had a moment (1 s) to settle.
uint64_t settledResident(ServiceRig& rig);

// What the kernel reports about a process.
namespace processinfo {
// Resident set in kilobytes; 0 when the process is gone.
uint64_t residentKilobytes(int processId);
// CPU time of the process's threads that exist now, in nanoseconds.
uint64_t cpuNanoseconds(int processId);
// Context switches of the process's threads that exist now, voluntary and forced. Unlike CPU time on a
// shared virtual machine, their count does not depend on what else runs.
uint64_t contextSwitches(int processId);
} // namespace processinfo
