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

std::vector<BufferRequest> readBufferRequests(const std::string& path) {
    std::vector<BufferRequest> requests;
    std::ifstream in(path);
    std::string line;
    // Streams still owed to the newest report.
    uint32_t owed = 0;
    while (std::getline(in, line)) {
        size_t blank = line.find(' ');
        if (blank == std::string::npos) continue;
        const double time = std::strtod(line.c_str(), nullptr);
        const std::string text = line.substr(blank + 1);
        if (text.compare(0, 7, "event #") == 0) {
            // A report while streams are still owed means the station stopped waiting for them.
            BufferRequest request;
            request.time = time;
            const int64_t buffered = std::strtoll(text.c_str() + 7, nullptr, 10);
            request.asked = buffered >= 0 && buffered < 4 ? static_cast<uint32_t>(4 - buffered) : 0;
            requests.push_back(request);
            owed = request.asked;
        } else if (text.compare(0, 7, "stream ") == 0) {
            if (owed > 0 && --owed == 0) requests.back().answered = time;
        } else if (text.compare(0, 6, "power ") == 0 || text.compare(0, 7, "events ") == 0) {
            owed = 0;
        }
    }
    return requests;
}

std::vector<double> requestTimes(const std::string& path, const std::string& kind) {
    std::vector<double> times;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        size_t blank = line.find(' ');
        if (blank != std::string::npos && line.compare(blank + 1, kind.size() + 1, kind + " ") == 0)
            times.push_back(std::strtod(line.c_str(), nullptr));
    }
    return times;
}

int64_t locoAddress(const std::string& packet) {
    return packet.find("loco ") == std::string::npos ? -1 : numberAfter(packet, " a=");
}

int64_t locoSpeed(const std::string& packet) {
    return numberAfter(packet, " v=");
}
