#pragma once

#include <algorithm>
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

// A buffer-empty report of the station ("#n": n streams still buffered, 4 - n asked for) and when the
// last stream it asked for came, as the station counts them.
struct BufferRequest {
    double time = 0;
    uint32_t asked = 0;
    // -1 when the station stopped waiting for it first: it gave up, or the power was switched.
    double answered = -1;
};

std::vector<BufferRequest> readBufferRequests(const std::string& path);

// The times of the requests of that kind ("power on"), in order.
std::vector<double> requestTimes(const std::string& path, const std::string& kind);

// The station's clock against ours: a request that the station logs reached it between two moments of
// ours (its sending and its answer), each such pair bounding the offset; all of them together give the
// narrowest bounds.
struct ClockMatch {
    // Our time = station time + offset, for an offset in [low, high].
    double low = -1e300;
    double high = 1e300;

    void bound(double sent, double answered, double station) {
        low = std::max(low, sent - station);
        high = std::min(high, answered - station);
    }
    // False when the bounds contradict each other.
    bool matches() const { return low <= high; }
    // The middle of the bounds, and how far the offset may be from it, in seconds.
    double offset() const { return (low + high) / 2; }
    double uncertainty() const { return (high - low) / 2; }
};

// The locomotive address of a decoded locomotive packet ("... loco a=<n> ..."); -1 for any other.
int64_t locoAddress(const std::string& packet);
// The speed value of a decoded locomotive packet (" v=<n>"); -1 when it has none.
int64_t locoSpeed(const std::string& packet);
