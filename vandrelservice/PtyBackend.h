#pragma once

#include <cstdint>
#include <string>

#include "vandrelservice/VandrelBackend.h"
#include "vorn/platform/VirtualPort.h"

// The virtual serial port on Linux: a pseudo-terminal published at a stable path, which control
// programs open as a serial port. It opens only while the installation's registry holds the port's
// device with its driver package installed (VandrelInstaller), as the port of a driver that is not
// installed does not exist. Answers the driver's control codes itself: the version "Vandrel " and the
// installed package's version, the path as the port's name, the programs that have the port open, and
// the beginning and end of a session (the first program opening the port, the last one closing it) as
// line events, in order with the bytes (see vorn::platform::VirtualPort). A pseudo-terminal carries no
// break, so break events never come; the two line controls succeed and do nothing.
class PtyBackend : public VandrelBackend {
public:
    // A program that stops reading fills the pseudo-terminal; an answer gives up after this long without
    // room.
    static constexpr uint32_t writeTimeoutMs = 2000;

    // directory: the registry directory of the installation.
    explicit PtyBackend(std::string directory);
    ~PtyBackend() override;

    // Without an installed port ENOENT, as the device of a missing driver.
    void open() override;
    void close() override;
    uint32_t read(char* buffer, uint32_t length, uint64_t& eventsBefore) override;
    void write(const char* data, uint32_t length, uint64_t eventsBefore) override;
    std::string ioControl(uint32_t code, const std::string& input, uint32_t outputSize) override;

private:
    void checkOpen();

    const std::string stateDirectory;
    // Set by open, before the link's readers start.
    std::string versionText;
    vorn::platform::VirtualPort port;
};
