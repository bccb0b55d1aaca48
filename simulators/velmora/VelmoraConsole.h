#pragma once

#include "simulators/velmora/VelmoraStation.h"

#include <memory>
#include <string>
#include <vector>

namespace velmora {

// The commands of velmora-sim, one a line, from its standard input or its control socket; commandHelp
// lists them. Each command is answered by its output lines, then "ok" or "error: <text>".
class VelmoraConsole {
public:
    explicit VelmoraConsole(std::shared_ptr<VelmoraStation> station);

    // The answer to one line; nothing for an empty line.
    std::vector<std::string> execute(const std::string& line);

    // The commands and what they do, as velmora-sim --help prints them.
    static const char* const commandHelp;

private:
    std::shared_ptr<VelmoraStation> station;
};

} // namespace velmora
