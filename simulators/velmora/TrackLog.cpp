/*
 * Turns station requests into timestamped log lines, kept in a bounded in-memory queue and
 * optionally appended to a file. stream() unpacks a bit-stream request into a TrackStream. When
 * setDecoder has registered a decoder for that format, the decoded packet or the decoder's error
 * is added to the line. Every public logging method goes through add, which stamps the seconds
 * since construction and takes the mutex that writeTo, setDecoder and getLines also use.
 */
#include "simulators/velmora/TrackLog.h"

#include <cstdio>
#include <exception>
#include <utility>

namespace velmora {

TrackStream TrackStream::fromBytes(const std::string& bytes) {
    TrackStream stream;
    // Missing bytes leave flags, bitCount or bits at 0; bytes past the 16th are ignored, so at
    // most 14 bit bytes are copied.
    if (bytes.size() > 0) stream.flags = static_cast<uint8_t>(bytes[0]);
    if (bytes.size() > 1) stream.bitCount = static_cast<uint8_t>(bytes[1]);
    for (size_t i = 2; i < bytes.size() && i < size; ++i)
        stream.bits[i - 2] = static_cast<uint8_t>(bytes[i]);
    return stream;
}

bool TrackStream::bit(uint32_t i) const {
    if (i >= 8 * bits.size()) return false;
    // Most significant bit first: e.g. bit 10 is bit 5 of bits[1].
    return (bits[i / 8] >> (7 - i % 8)) & 1;
}

std::string formatName(uint8_t format) {
    switch (format) {
    case MOTOROLA_LOCO_WORD:
        return "Motorola loco word";
    case MOTOROLA_WORD:
        return "Motorola word";
    case DCC:
        return "DCC";
    case MFX:
        return "mfx";
    default:
        return "unknown";
    }
}

std::string hexBytes(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (char c : bytes) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (!text.empty()) text += ' ';
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

TrackLog::TrackLog() : start(std::chrono::steady_clock::now()) {}

bool TrackLog::writeTo(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex);
    if (file.is_open()) file.close();
    // Appends rather than truncates; if opening fails the file stays closed and later lines are
    // kept in memory only.
    file.open(path, std::ios::out | std::ios::app);
    return file.is_open();
}

void TrackLog::setDecoder(uint8_t format, PacketDecoder decoder) {
    std::lock_guard<std::mutex> lock(mutex);
    decoders[format] = std::move(decoder);
}

void TrackLog::request(const std::string& kind, const std::string& bytes) {
    add(kind + " bytes " + hexBytes(bytes));
}

void TrackLog::stream(const std::string& bytes) {
    // Drops the request's two header bytes, so flags is request byte 2; a request of two bytes or
    // fewer leaves flags 0, which names no format.
    TrackStream stream = TrackStream::fromBytes(bytes.size() > 2 ? bytes.substr(2) : std::string());
    char head[48];
    std::snprintf(head, sizeof head, "stream flags %02X bits %u bytes ", stream.flags, stream.bitCount);
    std::string text = head + hexBytes(bytes) + " format " + formatName(stream.getFormat());
    // The decoder is copied under the lock and run outside it, so add below can take the mutex
    // again, and a later setDecoder cannot change a call already running.
    PacketDecoder decoder;
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto found = decoders.find(stream.getFormat());
        if (found != decoders.end()) decoder = found->second;
    }
    if (decoder) {
        try {
            text += " packet " + decoder(stream);
        } catch (const std::exception& e) {
            // A decoder failure changes only the text; the line is still logged.
            text += std::string(" packet not decoded: ") + e.what();
        }
    }
    add(text);
}

void TrackLog::protocolError(const std::string& why, const std::string& bytes) {
    add("protocol-error " + why + " bytes " + hexBytes(bytes));
}

void TrackLog::event(const std::string& kind, const std::string& bytes) {
    add("event " + kind + (bytes.empty() ? " no bytes" : " bytes " + hexBytes(bytes)));
}

std::vector<std::string> TrackLog::getLines() const {
    std::lock_guard<std::mutex> lock(mutex);
    return std::vector<std::string>(lines.begin(), lines.end());
}

void TrackLog::add(const std::string& text) {
    std::chrono::duration<double> since = std::chrono::steady_clock::now() - start;
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%.6f ", since.count());
    std::string line = stamp + text;
    std::lock_guard<std::mutex> lock(mutex);
    lines.push_back(line);
    // Keeps at most keptLines lines, dropping the oldest first.
    if (lines.size() > keptLines) lines.pop_front();
    // endl flushes, so each line reaches the file as soon as it is added.
    if (file.is_open()) file << line << std::endl;
}

} // namespace velmora
