// zel-accessory-flood: ZelService on velmora-sim at real track timing, flooded by one client with Set
// Decoder requests (Motorola, level 1) over a range of accessory addresses, each address switching its
// two ports in turn from one pass over the range to the next, each request sent as soon as the one
// before is answered. Then one DCC accessory command, an output the flood does not use, sent again
// until it is accepted: the last command. Measures how long after its answer it reaches the station,
// how many requests were refused, and how much the service's resident memory grew.
//
// The station's track log counts time from its own start: the stream the station had received last
// when the last command was answered marks that answer on the log's clock, to within one stream (the
// figure errs long).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/FloorProgram.h"
#include "bench/support/LoadRun.h"
#include "bench/support/RequestChannel.h"
#include "bench/support/ServiceRig.h"
#include "bench/support/TrackLogFile.h"

namespace {

typedef std::chrono::steady_clock Clock;

struct Options {
    uint32_t requests = 30000;
    uint32_t addresses = 320;
    // How long the track may take after the flood before the log is read.
    uint32_t drainSeconds = 5;
};

struct Request {
    uint32_t address;
    uint32_t port;
};

Request requestOf(const Options& options, uint32_t counter) {
    return Request{counter % options.addresses + 1, counter / options.addresses % 2};
}

std::string setDecoder(const Request& request) {
    return "<Set System=\"1\"><Decoder Address=\"" + std::to_string(request.address) +
           "\" Protocol=\"M\" Port=\"" + std::to_string(request.port) + "\">1</Decoder></Set>";
}

// The last command, and its packet as the station's decoder reads it.
const std::string lastCommand =
    "<Set System=\"1\"><Decoder Address=\"1\" Protocol=\"D\" Port=\"0\">1</Decoder></Set>";
const std::string lastPacket = " acc module=1 port=0 on";

bool isLastPacket(const std::string& packet) {
    return packet.compare(0, 4, "DCC ") == 0 && packet.size() >= lastPacket.size() &&
           packet.compare(packet.size() - lastPacket.size(), lastPacket.size(), lastPacket) == 0;
}

// The message id of an error answer ("0022"); empty when it has none.
std::string messageId(const std::string& answer) {
    const size_t at = answer.find("Id=\"");
    return at == std::string::npos ? std::string() : answer.substr(at + 4, 4);
}

int run(const Options& options) {
    ServiceRig::Settings settings;
    settings.trackLog = true;
    settings.realTimeStation = true;
    ServiceRig rig(settings);
    RequestChannel client("127.0.0.1", rig.getPort());
    const std::string power = "<Set System=\"1\"><Power>1</Power></Set>";
    if (isErrorAnswer(client.exchange(power))) throw std::runtime_error("power on refused");
    const uint64_t before = settledResident(rig);

    uint64_t refused = 0;
    std::string refusal;
    const Clock::time_point start = Clock::now();
    for (uint32_t counter = 0; counter < options.requests; ++counter) {
        const std::string& answer = client.exchange(setDecoder(requestOf(options, counter)));
        if (isErrorAnswer(answer)) {
            ++refused;
            if (refusal.empty()) refusal = messageId(answer);
        }
    }
    const Clock::time_point end = Clock::now();
    uint64_t lastTries = 1;
    while (isErrorAnswer(client.exchange(lastCommand))) {
        if (Clock::now() - end > std::chrono::seconds(10))
            throw std::runtime_error("the last command was refused for 10 s");
        ++lastTries;
    }
    // The last stream the station had when the last command was answered.
    const uint64_t streamsAtEnd = rig.stationCount("streams");
    const uint64_t afterFlood = processinfo::residentKilobytes(rig.getServiceProcessId());
    std::this_thread::sleep_for(std::chrono::seconds(options.drainSeconds));
    const uint64_t afterDrain = processinfo::residentKilobytes(rig.getServiceProcessId());
    rig.stop();

    const std::vector<TrackLogStream> log = readTrackLog(rig.getTrackLogPath());
    if (streamsAtEnd == 0 || log.size() < streamsAtEnd)
        throw std::runtime_error("the track log holds fewer streams than were counted");
    double lateMs = -1;
    for (size_t i = 0; i < log.size() && lateMs < 0; ++i) {
        if (isLastPacket(log[i].packet))
            lateMs = std::max(0.0, 1e3 * (log[i].time - log[streamsAtEnd - 1].time));
    }

    const double floodSeconds = std::chrono::duration<double>(end - start).count();
    const int64_t growth =
        static_cast<int64_t>(std::max(afterFlood, afterDrain)) - static_cast<int64_t>(before);
    std::printf("%u Set Decoder over %u addresses in %.2f s: %llu accepted, %llu refused (message %s)\n",
                options.requests, options.addresses, floodSeconds,
                static_cast<unsigned long long>(options.requests - refused),
                static_cast<unsigned long long>(refused), refusal.empty() ? "none" : refusal.c_str());
    std::printf("the last command was accepted at try %llu; ", static_cast<unsigned long long>(lastTries));
    if (lateMs < 0) {
        std::printf("it was not on the track %u s after its answer\n", options.drainSeconds);
    } else {
        std::printf("it reached the station %.0f ms after its answer\n", lateMs);
    }
    std::printf("resident KB: before %llu, after the flood %llu, %u s later %llu\n",
                static_cast<unsigned long long>(before), static_cast<unsigned long long>(afterFlood),
                options.drainSeconds, static_cast<unsigned long long>(afterDrain));
    std::printf(
        "accessory-flood requests=%u accepted=%llu refused=%llu flood_s=%.2f last_tries=%llu late_ms=%s "
        "drain_s=%u growth_kb=%lld\n",
        options.requests, static_cast<unsigned long long>(options.requests - refused),
        static_cast<unsigned long long>(refused), floodSeconds, static_cast<unsigned long long>(lastTries),
        lateMs < 0 ? "?" : std::to_string(static_cast<long long>(lateMs + 0.5)).c_str(), options.drainSeconds,
        static_cast<long long>(growth));
    return lateMs < 0 ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    bool valid = argc % 2 == 1;
    for (int i = 1; valid && i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--requests") {
            valid = parseOptionNumber(argv[i + 1], 1, 10000000, options.requests);
        } else if (arg == "--addresses") {
            valid = parseOptionNumber(argv[i + 1], 1, 320, options.addresses);
        } else if (arg == "--drain-seconds") {
            valid = parseOptionNumber(argv[i + 1], 0, 3600, options.drainSeconds);
        } else {
            valid = false;
        }
    }
    if (!valid) {
        std::fprintf(stderr, "usage: zel-accessory-flood [--requests N] [--addresses A (1-320)] "
                             "[--drain-seconds S]\n");
        return 2;
    }
    return runMeasuringProgram("zel-accessory-flood", [&options] { return run(options); });
}
