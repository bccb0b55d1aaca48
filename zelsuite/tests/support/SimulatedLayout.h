#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vorn/platform/ChildProcess.h"

class TestProgramDir;

// The real ZelService in a test's program directory on the simulators, whose devices live in that
// directory: velmora-sim and, when asked for, hsi88-sim. Stopped in the destructor, the service first.
// The operations say false when a program did not come up; getErrors then says why.
class SimulatedLayout {
public:
    // Copies ZelService into the directory.
    explicit SimulatedLayout(const TestProgramDir& directory);
    ~SimulatedLayout();

    // velmora-sim as ZelUsb<usbPort>; with trackLog, the packets it decodes go to track.log in the
    // directory.
    bool startStation(int usbPort, bool trackLog = false);
    // hsi88-sim as the USB device HsiUsb<usbPort>.
    bool startFeedback(int usbPort);
    // ZelService with console input and XML messages, on the file that configuration makes for its TCP
    // port (a free one at 127.0.0.1, the server bound there); another port when the one chosen was taken
    // meanwhile.
    bool startService(const std::function<std::string(uint32_t port)>& configuration);

    // The number of lines of the track log so far.
    std::size_t trackLines() const;
    // Waits, running events, until a line of the track log from the line of number from on holds every
    // text; the line goes to found when it is given. Says what the log holds when none does in time.
    bool awaitTrack(const std::vector<std::string>& texts, std::size_t from = 0,
                    std::string* found = nullptr);

    uint32_t getPort() const { return port; }
    vorn::platform::ChildProcess& getService() { return *service; }
    vorn::platform::ChildProcess& getStation() { return *station; }
    vorn::platform::ChildProcess& getFeedback() { return *feedback; }
    // The output of what did not come up.
    std::string getErrors() const { return errors; }

private:
    const TestProgramDir& dir;
    const std::string devices;
    std::unique_ptr<vorn::platform::ChildProcess> station;
    std::unique_ptr<vorn::platform::ChildProcess> feedback;
    std::unique_ptr<vorn::platform::ChildProcess> service;
    uint32_t port = 0;
    std::string errors;
};
