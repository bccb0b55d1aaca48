#pragma once

#include "simulators/hsi88/Hsi88Device.h"
#include "vorn/platform/SerialPty.h"
#include "vorn/thread/Event.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace hsi88 {

// Serves a device on a pseudo-terminal, as an HSI-88 on a COM port: the link holds the master, the
// service opens the slave (tests name its path in VORN_COM<n>). The slave is set to a raw 8-bit line
// at 9600 baud before anyone opens it, so that nothing the device sends is echoed or changed.
class Hsi88ComLink {
public:
    explicit Hsi88ComLink(std::shared_ptr<Hsi88Device> device);
    Hsi88ComLink(const Hsi88ComLink&) = delete;
    Hsi88ComLink& operator=(const Hsi88ComLink&) = delete;
    ~Hsi88ComLink();

    // Makes the pseudo-terminal and starts serving; returns 0 or an errno value.
    int start();
    void stop();
    // The slave's path; empty while stopped.
    std::string getSlavePath() const { return pty.getSlavePath(); }

    // Hangs the line up, so that the port sees its device go away, and serves on a new
    // pseudo-terminal as a freshly plugged device; its slave path may differ from the old one.
    // Returns 0 or an errno value.
    int dropLink();

private:
    void pump();

    std::shared_ptr<Hsi88Device> device;
    vorn::platform::PseudoTerminal pty;
    vorn::Event wake; // output to send, or the stop
    std::atomic<bool> stopping;
    std::thread thread;
};

} // namespace hsi88
