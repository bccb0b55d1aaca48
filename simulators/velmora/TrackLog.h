#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace velmora {

// The track formats, named by the low nibble of a stream's flags.
enum TrackFormat : uint8_t { MOTOROLA_LOCO_WORD = 2, MOTOROLA_WORD = 3, DCC = 4, MFX = 8 };

// One bit stream as the station receives it: flags, bit count and the bits, the first bit on the track
// in bit 7 of bits[0].
struct TrackStream {
    static constexpr size_t size = 16;

    uint8_t flags = 0;
    uint8_t bitCount = 0;
    std::array<uint8_t, 14> bits{};

    // The 16 bytes of a stream request after its two header bytes.
    static TrackStream fromBytes(const std::string& bytes);

    uint8_t getFormat() const { return flags & 0x0F; }
    // Bit i on the track, 0 first; false beyond the 112 bits a stream holds.
    bool bit(uint32_t i) const;
};

// "Motorola loco word", "DCC", ...; "unknown" for a nibble that names no format.
std::string formatName(uint8_t format);
// "12 03 AA": two upper-case digits a byte, separated by single spaces.
std::string hexBytes(const std::string& bytes);

// Turns the bits of one stream back into its packet in words.
typedef std::function<std::string(const TrackStream&)> PacketDecoder;

// What the station received and what it reported, one line each, with the seconds since the log
// began. Lines go to a file when one is given and are kept in memory, the newest keptLines of them.
// Safe for several threads.
class TrackLog {
public:
    static constexpr size_t keptLines = 10000;

    TrackLog();
    TrackLog(const TrackLog&) = delete;
    TrackLog& operator=(const TrackLog&) = delete;

    // Appends every later line to the file; false when it cannot be opened.
    bool writeTo(const std::string& path);
    // Streams of that format are logged with their packet as the decoder reads it; without a decoder
    // a stream is logged as bytes only.
    void setDecoder(uint8_t format, PacketDecoder decoder);

    // A request other than a bit stream: its kind ("power on") and its bytes.
    void request(const std::string& kind, const std::string& bytes);
    // A bit stream request, its two header bytes included.
    void stream(const std::string& bytes);
    void protocolError(const std::string& why, const std::string& bytes);
    // An event given to the driver: its kind ("#1", "!", "raw") and its bytes.
    void event(const std::string& kind, const std::string& bytes);

    std::vector<std::string> getLines() const;

private:
    void add(const std::string& text);

    const std::chrono::steady_clock::time_point start;
    mutable std::mutex mutex;
    std::deque<std::string> lines;
    std::ofstream file;
    std::map<uint8_t, PacketDecoder> decoders;
};

} // namespace velmora
