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
//
// The file is never replaced while it holds states that were not read: a load that fails, or skips an
// element, moves the file aside first (ZelDecoderState.xml.unread, then .unread.1, ...), and the states
// that were read go into a new file.
class DecoderMemory {
public:
    // The stored state itself (changes made through it are the stored state). When there is none,
    // create stores and returns a new one without port or level; without create, null.
    vorn::Pointer<DecoderDto> getDecoder(unsigned int address, vorn::Pointer<DecoderProtocol> protocol,
                                         bool create);

    // Replaces the file with all states in key order. The file is written whole or not at all: on
    // failure the old one stays as it was. ZelException 37 when the file cannot be created, 38 when
    // it cannot be written, both with the full path; 68 while the file holds states that the last
    // load could not read and that could not be moved aside.
    void save();
    // Adds the file's states; a state already in memory stays. No file: nothing and no message.
    // ZelException 37 when the file is there but cannot be opened, 33 when it does not parse, 34 when
    // its main element is not Decoders. A Decoder element that cannot be read is skipped with console
    // message 32, and the rest is read. Returns whether the whole file was read (true without a file).
    bool load();
    // Moves the file that load could not read whole aside, to a name beside it that no file has yet,
    // so that no save replaces what it holds; returns the new name. NativeException when it cannot be
    // moved: save then refuses to replace the file until a load reads it whole or finds it gone.
    std::string keepUnreadFile();

    // The station's start with saved states: load, its failure on the console (32), and a file not read
    // whole kept aside (66) with the states read saved in a new file at once, or, when it cannot be
    // kept, the reason (67).
    void loadAndReport();
    // The station's stop with saved states: save, its failure on the console (35).
    void saveAndReport();

    static std::string getFileName();

    // Protocol id followed by the decimal address: "M12", "D2048". The file is in this order.
    static std::string makeKey(unsigned int address, const DecoderProtocol& protocol);

private:
    // load without its bookkeeping: whether the whole file was read.
    bool readFile();

    std::map<std::string, vorn::Pointer<DecoderDto>> decoders;
    // The file holds states that the last load did not read, and it was not moved aside: no save may
    // replace it.
    bool unreadFileStays = false;

    static vorn::Logger logger;
};
