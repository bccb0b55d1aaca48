#pragma once

#include <map>
#include <string>

#include "vorn/core/Pointer.h"
#include "vorn/log/Logger.h"
#include "zelservice/catalogues/LocoProtocol.h"

class LocoDto;

// The last state a command station was told for each locomotive, in memory only. One state per
// protocol family and address; a request naming another version of the family starts afresh.
// No lock of its own: it is used under the station's command lock or while the station starts.
class LocoMemory {
public:
    // The stored state itself (changes made through it are the stored state), or null. A state of
    // another protocol version is dropped; with create a fresh one takes its place.
    vorn::Pointer<LocoDto> getLoco(unsigned int address, vorn::Pointer<LocoProtocol> protocol, bool create);
    void clear();

private:
    // Protocol type digit followed by the decimal address: D3 is "13", M80 is "080".
    static std::string makeKey(unsigned int address, const LocoProtocol& protocol);

    std::map<std::string, vorn::Pointer<LocoDto>> locos;

    static vorn::Logger logger;
};
