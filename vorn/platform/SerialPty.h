#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vorn::platform {

// A pseudo-terminal pair that stands in for a serial device: whoever holds the master plays the
// device, a serial port opens the slave by its path. The pair keeps a descriptor of the slave open
// itself, so the master never sees the slave vanish between two opens of the port.
class PseudoTerminal {
public:
    PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;
    ~PseudoTerminal();

    // Makes the pair; returns 0 or an errno value.
    int open();
    bool isOpen() const { return master >= 0; }
    const std::string& getSlavePath() const { return slavePath; }
    // For waiting on the master together with other descriptors.
    int getMasterDescriptor() const { return master; }

    // Writes every byte to the master; returns 0 or an errno value.
    int write(const char* data, size_t length);
    // Waits at most timeoutMs (negative: no limit) for bytes at the master and takes up to length of
    // them; count 0 on time-out. Returns 0 or an errno value.
    int read(char* buffer, size_t length, size_t& count, int32_t timeoutMs);

    // Closing the master hangs up the slave: the port sees its device go away.
    void closeMaster();
    // Closes both ends.
    void close();

private:
    int master;
    int slave;
    std::string slavePath;
};

} // namespace vorn::platform
