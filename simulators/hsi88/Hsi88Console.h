#pragma once

#include "simulators/hsi88/Hsi88Device.h"

#include <functional>
#include <memory>
#include <string>

namespace hsi88 {

// The command lines of hsi88-sim, from its standard input or a script, one command a line:
//   contact <module> <contact> <0|1>   one contact of a global module (contact 1 to 16)
//   module <module> <hex>              all 16 contacts of a global module (contact c is bit c-1)
//   raw <bytes>                        sends the rest of the line as it is (\r, \n, \\ and \xNN
//                                      escapes)
//   version <text>                     the version text (the rest of the line)
//   reply <t|v|s|cr> [<bytes>]         replaces an answer (escapes as for raw); no bytes: silence
//   standard                           every answer as standard, without delay
//   delay <ms>                         answers come this much later
//   wait <ms>                          pauses the script
//   drop                               drops the link (a COM link comes back on a new terminal)
//   quit                               ends the program
// Empty lines and lines starting with # are skipped. Modules are 1 to 255; numbers are decimal.
class Hsi88Console {
public:
    // dropLink: what drop does in the program's mode.
    Hsi88Console(std::shared_ptr<Hsi88Device> device, std::function<void()> dropLink);

    // Carries out one line; false with a reason in error when it is no valid command. quit sets
    // ended.
    bool execute(const std::string& line, std::string& error);
    bool isEnded() const { return ended; }

private:
    std::shared_ptr<Hsi88Device> device;
    std::function<void()> dropLink;
    bool ended;
};

} // namespace hsi88
