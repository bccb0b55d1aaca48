#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zel_client/tests/doubles/FakeZelServer.h"

// A fake ZelService whose command station (system 1) has a programming group with the main track (0,
// protocols D and M) and track 1 (D, M and X, with the decoder finder; DCC can read CVs there). It
// answers the programming requests as the station does, each one delayed or failed as the test says.
class ProgramStation {
public:
    ProgramStation();
    ~ProgramStation();

    FakeZelServer& server() { return *fake; }
    uint32_t getPort() { return fake->getPort(); }

    // Each answer waits this long; a decoder finder request its own time.
    std::atomic<int> modeDelayMs{0};
    std::atomic<int> finderDelayMs{0};
    // A CV read answers with the service's error.
    std::atomic<bool> failReads{false};
    // The value a CV read reports.
    std::atomic<uint32_t> readValue{7};
    // A CV write answers with this ProgramAddress (0: none).
    std::atomic<uint32_t> programAddress{0};
    // A request to end the programming mode gets no answer.
    std::atomic<bool> ignoreClear{false};

    // The programming requests received (carriage return dropped), in order.
    std::vector<std::string> programLines();
    // Those that start with the text.
    std::vector<std::string> linesStartingWith(const std::string& start);

    // A programming mode event of system 1 with mode 0, as when another client ends it.
    void sendModeOff();

private:
    std::unique_ptr<FakeZelServer> fake;
};

// The line that asks for a programming mode.
std::string modeRequest(uint32_t track, const std::string& protocol, uint32_t address, uint32_t mode);
// The line that ends the programming mode.
extern const char CLEAR_REQUEST[];
