#pragma once

#include "simulators/velmora/TrackLog.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace velmora {

// Decoders standing on the simulated track, so that tests can see what the packets did to them. They
// hear every stream that goes onto the track and keep their state for the station's lifetime.
//
// A DCC decoder is added at a short address (1 to 127) or a long one (128 to 10239) and hears the
// packets to that address in that form. An operations-mode CV write takes effect once two identical
// write packets reach it with no other packet to it between; every CV written is kept. Writing CV 1 of
// a short-address decoder with 1 to 127 moves it to that address, as the station expects when it
// follows a CV 1 write with the new address; a long-address decoder keeps its address.
//
// An mfx decoder is added with its mfx id and has no address until an assignment (NADR) for that id
// gives it one. From then on it takes the function states of every speed and function packet to its
// address; F0 to F15, as far as the packet's function field reaches.
//
// Safe for several threads.
class DecoderModels {
public:
    static constexpr uint32_t highestShortAddress = 127;
    static constexpr uint32_t highestLongAddress = 10239;
    static constexpr uint32_t mfxFunctions = 16;

    DecoderModels() = default;
    DecoderModels(const DecoderModels&) = delete;
    DecoderModels& operator=(const DecoderModels&) = delete;

    // False when the address is out of range or a DCC decoder was added at it already.
    bool addDcc(uint32_t address);
    // False when a decoder with that id was added already.
    bool addMfx(uint32_t uid);

    // A stream as it goes onto the track; streams of other formats and packets no decoder would read
    // pass by.
    void deliver(const TrackStream& stream);

    // One line a decoder, DCC decoders by the address they were added at, then mfx decoders by id:
    //   dcc <added at> address <address now> cv <cv>=<value> ...   ("cv none" before any write)
    //   mfx <id, 8 hex digits> address <address>|none functions <n>,<n>...|none
    std::vector<std::string> getLines() const;

private:
    struct Dcc {
        uint32_t address = 0;
        bool longAddress = false;
        std::map<uint32_t, uint32_t> cvs;
        // The last packet to this decoder: a CV write takes effect when it comes again.
        std::vector<uint8_t> lastPacket;
    };

    struct Mfx {
        bool assigned = false;
        uint32_t address = 0;
        std::vector<bool> functions = std::vector<bool>(mfxFunctions, false);
    };

    void deliverDcc(const TrackStream& stream);
    void deliverMfx(const TrackStream& stream);

    mutable std::mutex mutex;
    // Keyed by the address they were added at.
    std::map<uint32_t, Dcc> dcc;
    std::map<uint32_t, Mfx> mfx;
};

} // namespace velmora
