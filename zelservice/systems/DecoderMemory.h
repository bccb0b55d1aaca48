#pragma once

#include <map>
#include <string>

#include "vorn/core/Pointer.h"
#include "vorn/log/Logger.h"
#include "zelservice/catalogues/DecoderProtocol.h"

class DecoderDto;

// The last state a command station was told for each accessory address: the output switched last
// and its level. It can outlive the process in the decoder state file beside the program.
//
// No lock of its own: lookups and changes happen under the station's command lock; load and save
// must not run beside a command (the station runs them from its start and stop, under that lock).
class DecoderMemory {
public:
    // The stored state itself (changes made through it are the stored state). When there is none,
    // create stores and returns a new one without port or level; without create, null.
    vorn::Pointer<DecoderDto> getDecoder(unsigned int address, vorn::Pointer<DecoderProtocol> protocol,
                                         bool create);

    // Replaces the file with all states in key order. The file is written whole or not at all: on
    // failure the old one stays as it was. ZelException 37 when the file cannot be created, 38 when
    // it cannot be written, both with the full path.
    void save();
    // Adds the file's states; a state already in memory stays. No file: nothing and no message.
    // ZelException 33 when the file does not parse, 34 when its main element is not Decoders. A
    // Decoder element that cannot be read is skipped with console message 32, and the rest is read.
    void load();
    static std::string getFileName();

    // Protocol id followed by the decimal address: "M12", "D2048". The file is in this order.
    static std::string makeKey(unsigned int address, const DecoderProtocol& protocol);

private:
    std::map<std::string, vorn::Pointer<DecoderDto>> decoders;

    static vorn::Logger logger;
};
