#pragma once

#include "simulators/hsi88/Hsi88Device.h"

#include <functional>
#include <memory>
#include <string>

namespace hsi88 {

// The command lines of hsi88-sim, from its standard input or a script, one command a line; commandHelp
// lists them. Empty lines and lines starting with # are skipped.
class Hsi88Console {
public:
    // dropLink: what drop does in the program's mode.
    Hsi88Console(std::shared_ptr<Hsi88Device> device, std::function<void()> dropLink);

    // Carries out one line; false with a reason in error when it is no valid command. quit sets
    // ended.
    bool execute(const std::string& line, std::string& error);
    bool isEnded() const { return ended; }

    // The commands and what they do, as hsi88-sim --help prints them.
    static const char* const commandHelp;

private:
    std::shared_ptr<Hsi88Device> device;
    std::function<void()> dropLink;
    bool ended;
};

} // namespace hsi88
