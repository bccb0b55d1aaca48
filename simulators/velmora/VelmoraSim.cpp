/*
 * Puts one station on two sockets: the device server serves the shared VelmoraStation, and the
 * control server hands each received line to the same console that standard input uses. stop may
 * run twice, as main and the destructor both call it.
 */
#include "simulators/velmora/VelmoraSim.h"

#include "vorn/core/Exception.h"
#include "vorn/device/DeviceProtocol.h"

#include <cstring>

namespace velmora {

// This relies on name being declared before deviceServer, which is built from it.
VelmoraSim::VelmoraSim(uint32_t port)
    : name("ZelUsb" + std::to_string(port)), station(std::make_shared<VelmoraStation>()), console(station),
      deviceServer(name, station) {}

VelmoraSim::~VelmoraSim() {
    stop();
}

void VelmoraSim::start() {
    deviceServer.start();
    controlPath = vorn::DeviceProtocol::directory() + "/" + name + "-ctl";
    controlServer.reset(
        new ControlServer(controlPath, [this](const std::string& line) { return execute(line); }));
    // A control socket that cannot start also stops the device server, so start leaves nothing
    // serving when it throws.
    if (int error = controlServer->start()) {
        controlServer.reset();
        deviceServer.stop();
        throw vorn::Exception("cannot serve " + controlPath + ": " + std::strerror(error));
    }
}

void VelmoraSim::stop() {
    if (controlServer) controlServer->stop();
    controlServer.reset();
    deviceServer.stop();
}

std::string VelmoraSim::describe() const {
    return name + " " + deviceServer.getPath() + " " + controlPath;
}

} // namespace velmora
