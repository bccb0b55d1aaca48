#pragma once

#include "simulators/velmora/ControlServer.h"
#include "simulators/velmora/VelmoraConsole.h"
#include "simulators/velmora/VelmoraStation.h"
#include "vorn/device/DeviceServer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velmora {

// The station of velmora-sim as other processes reach it: the driver device ZelUsb<n> and the control
// socket ZelUsb<n>-ctl beside it in $VORN_DEVICE_DIR (the hyphen keeps it out of the device names).
class VelmoraSim {
public:
    explicit VelmoraSim(uint32_t port);
    VelmoraSim(const VelmoraSim&) = delete;
    VelmoraSim& operator=(const VelmoraSim&) = delete;
    ~VelmoraSim();

    // Starts serving both sockets; vorn::Exception when either cannot be made.
    void start();
    void stop();

    // "ZelUsb3 <device socket> <control socket>", the program's first line.
    std::string describe() const;
    const std::string& getControlPath() const { return controlPath; }
    std::shared_ptr<VelmoraStation> getStation() const { return station; }
    // One command line, as the control socket takes it.
    std::vector<std::string> execute(const std::string& line) { return console.execute(line); }

private:
    std::string name;
    std::shared_ptr<VelmoraStation> station;
    VelmoraConsole console;
    vorn::DeviceServer deviceServer;
    std::string controlPath;
    std::unique_ptr<ControlServer> controlServer;
};

} // namespace velmora
