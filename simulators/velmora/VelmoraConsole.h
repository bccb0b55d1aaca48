#pragma once

#include "simulators/velmora/VelmoraStation.h"

#include <memory>
#include <string>
#include <vector>

namespace velmora {

// The commands of velmora-sim, one a line, from its standard input or its control socket:
//   short on|off            a short circuit begins or ends ("!" or the double quote), whatever the power
//   error <code>            station error "$" with the code byte
//   raw-event [<hex>]       the bytes as one bus event read; none: a read that returns nothing
//   debug <hex>             bytes for the debug channel
//   emergency 0|1           the station runs its normal or its emergency firmware
//   serial <b0> <b1> <b2>   the serial number's three bytes, in hexadecimal
//   version <text>          the version text (the rest of the line, at most 64 characters)
//   fail <code> <errno>     the next call of the control code fails with the errno value
//   short-send <n>          the next request reports n bytes taken
//   timing <scale>          the factor on the streams' track times; 0 sends at once
//   mode auto|manual        whether the station sends by itself
//   bufempty <n>            a "#" event with count n
//   consume <k>             manual mode: k streams go to the track
//   log                     the track log, one line each
//   stats                   the station's counters on one line
//   decoder add dcc <a>     a DCC decoder at short address 1-127 or long address 128-10239
//   decoder add mfx <id>    an mfx decoder with that mfx id, in hexadecimal with or without 0x
//   decoder get             one line a decoder (see DecoderModels.h), DCC by the address they were added
//                           at, then mfx by id:
//                             dcc 3 address 5 cv 1=5 29=6      (added at 3, now at 5; "cv none": no write)
//                             mfx 12345678 address 5 functions 0,3   ("address none", "functions none")
// Numbers are decimal or hexadecimal after 0x; hex bytes may be separated by spaces. Each command is
// answered by its output lines, then "ok" or "error: <text>".
class VelmoraConsole {
public:
    explicit VelmoraConsole(std::shared_ptr<VelmoraStation> station);

    // The answer to one line; nothing for an empty line.
    std::vector<std::string> execute(const std::string& line);

private:
    std::shared_ptr<VelmoraStation> station;
};

} // namespace velmora
