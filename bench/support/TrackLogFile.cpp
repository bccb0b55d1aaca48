#include "bench/support/TrackLogFile.h"

#include <cstdlib>
#include <fstream>

namespace {

// The number after key in text; -1 when key is not there.
int64_t numberAfter(const std::string& text, const std::string& key) {
    size_t at = text.find(key);
    if (at == std::string::npos) return -1;
    return std::strtoll(text.c_str() + at + key.size(), nullptr, 10);
}

} // namespace

std::vector<TrackLogStream> readTrackLog(const std::string& path) {
    std::vector<TrackLogStream> streams;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        size_t blank = line.find(' ');
        if (blank == std::string::npos || line.compare(blank + 1, 7, "stream ") != 0) continue;
        TrackLogStream stream;
        stream.time = std::strtod(line.c_str(), nullptr);
        size_t packet = line.find(" packet ");
        if (packet != std::string::npos) stream.packet = line.substr(packet + 8);
        streams.push_back(stream);
    }
    return streams;
}

int64_t locoAddress(const std::string& packet) {
    return packet.find("loco ") == std::string::npos ? -1 : numberAfter(packet, " a=");
}

int64_t locoSpeed(const std::string& packet) {
    return numberAfter(packet, " v=");
}
