#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The bit streams in the station simulator's track log file, in the order the station received them:
// the n-th entry is the stream the station counted as its n-th.
struct TrackLogStream {
    // Seconds since the log began.
    double time = 0;
    // The packet as the station's decoder read it ("MM loco a=3 f0=0 v=5 efgh=1010"); empty when the
    // stream was not decoded.
    std::string packet;
};

std::vector<TrackLogStream> readTrackLog(const std::string& path);

// The locomotive address of a decoded locomotive packet ("... loco a=<n> ..."); -1 for any other.
int64_t locoAddress(const std::string& packet);
// The speed value of a decoded locomotive packet (" v=<n>"); -1 when it has none.
int64_t locoSpeed(const std::string& packet);
