// zel-accessory-flood: ZelService on velmora-sim at real track timing, with locomotive 3 (M2) driving at
// speed 10, flooded by one client with Set Decoder requests that switch on (or, with --switch off,
// switch off) outputs over a range of accessory addresses, each address switching its two ports in turn
// from one pass over the range to the next, each request sent as soon as the one before is answered.
// Then locomotive 3 is stopped, and one DCC accessory command, an output the flood does not use, is sent
// again until it is accepted: the last command. Measures how long after their answers the stop and the
// last command reach the station, how many requests were refused, and how much the service's resident
// memory grew.
//
// The station's track log counts time from its own start. The stream the station had received last
// before the stop was sent marks the stop's answer on the log's clock, and the one it had received
// last when the last command was answered marks that answer, each to within one stream (the figures
// err long).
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
    // The flood's accessory protocol, "M" or "D".
    std::string protocol = "M";
    // 0 when none is given: the protocol's own range (320 for M, 2000 for D).
    uint32_t addresses = 0;
    // The flood's level: 1 switches on, 0 off.
    uint32_t level = 1;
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

std::string setDecoder(const Options& options, const Request& request) {
    return "<Set System=\"1\"><Decoder Address=\"" + std::to_string(request.address) + "\" Protocol=\"" +
           options.protocol + "\" Port=\"" + std::to_string(request.port) + "\">" +
           std::to_string(options.level) + "</Decoder></Set>";
}

std::string setLoco3(uint32_t speed) {
    return "<Set System=\"1\"><Loco Address=\"3\" Protocol=\"M2\"><Speed Direction=\"forwards\">" +
           std::to_string(speed) + "</Speed></Loco></Set>";
}

// The last command, above the addresses a DCC flood may use, and its packet as the station's decoder
// reads it.
const std::string lastCommand =
    "<Set System=\"1\"><Decoder Address=\"2040\" Protocol=\"D\" Port=\"1\">1</Decoder></Set>";
const std::string lastPacket = " acc module=510 port=7 on";

bool isLastPacket(const std::string& packet) {
    return packet.compare(0, 4, "DCC ") == 0 && packet.size() >= lastPacket.size() &&
           packet.compare(packet.size() - lastPacket.size(), lastPacket.size(), lastPacket) == 0;
}

bool isStopPacket(const std::string& packet) {
    return locoAddress(packet) == 3 && locoSpeed(packet) == 0;
}

// How long after the station's stream number mark (counted from 1) it received the first packet that
// matches, 0 when that came before; -1 when none came.
double millisecondsAfter(const std::vector<TrackLogStream>& log, uint64_t mark,
                         bool (*matches)(const std::string& packet)) {
    for (size_t i = 0; i < log.size(); ++i) {
        if (matches(log[i].packet)) return std::max(0.0, 1e3 * (log[i].time - log[mark - 1].time));
    }
    return -1;
}

std::string rounded(double milliseconds) {
    return milliseconds < 0 ? "?" : std::to_string(static_cast<long long>(milliseconds + 0.5));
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
    if (isErrorAnswer(client.exchange(setLoco3(10)))) throw std::runtime_error("locomotive 3 refused");
    const uint64_t before = settledResident(rig);

    uint64_t refused = 0;
    std::string refusal;
    const Clock::time_point start = Clock::now();
    for (uint32_t counter = 0; counter < options.requests; ++counter) {
        const std::string& answer = client.exchange(setDecoder(options, requestOf(options, counter)));
        if (isErrorAnswer(answer)) {
            ++refused;
            if (refusal.empty()) refusal = messageId(answer);
        }
    }
    const Clock::time_point end = Clock::now();
    const uint64_t streamsBeforeStop = rig.stationCount("streams");
    if (isErrorAnswer(client.exchange(setLoco3(0)))) throw std::runtime_error("the stop was refused");
    // A queue that the track takes a minute to carry refuses the last command as long: the stop is
    // measured all the same.
    uint64_t lastTries = 1;
    bool lastAccepted = true;
    while (isErrorAnswer(client.exchange(lastCommand))) {
        if (Clock::now() - end > std::chrono::seconds(10)) {
            lastAccepted = false;
            break;
        }
        ++lastTries;
    }
    // The last stream the station had when the last command was answered.
    const uint64_t streamsAtEnd = rig.stationCount("streams");
    const uint64_t afterFlood = processinfo::residentKilobytes(rig.getServiceProcessId());
    std::this_thread::sleep_for(std::chrono::seconds(options.drainSeconds));
    const uint64_t afterDrain = processinfo::residentKilobytes(rig.getServiceProcessId());
    rig.stop();

    const std::vector<TrackLogStream> log = readTrackLog(rig.getTrackLogPath());
    if (streamsBeforeStop == 0 || log.size() < streamsAtEnd)
        throw std::runtime_error("the track log holds fewer streams than were counted");
    const double stopMs = millisecondsAfter(log, streamsBeforeStop, isStopPacket);
    const double lateMs = lastAccepted ? millisecondsAfter(log, streamsAtEnd, isLastPacket) : -1;

    const double floodSeconds = std::chrono::duration<double>(end - start).count();
    const int64_t growth =
        static_cast<int64_t>(std::max(afterFlood, afterDrain)) - static_cast<int64_t>(before);
    const char* switching = options.level != 0 ? "on" : "off";
    std::printf("%u Set Decoder %s over %u addresses of %s in %.2f s: %llu accepted, %llu refused (message "
                "%s)\n",
                options.requests, switching, options.addresses, options.protocol.c_str(), floodSeconds,
                static_cast<unsigned long long>(options.requests - refused),
                static_cast<unsigned long long>(refused), refusal.empty() ? "none" : refusal.c_str());
    if (stopMs < 0) {
        std::printf("the stop of locomotive 3 was not on the track %u s after its answer\n",
                    options.drainSeconds);
    } else {
        std::printf("the stop of locomotive 3 reached the station %.0f ms after its answer\n", stopMs);
    }
    if (!lastAccepted) {
        std::printf("the last command was refused for 10 s, %llu times\n",
                    static_cast<unsigned long long>(lastTries));
    } else {
        std::printf("the last command was accepted at try %llu; ",
                    static_cast<unsigned long long>(lastTries));
        if (lateMs < 0) {
            std::printf("it was not on the track %u s after its answer\n", options.drainSeconds);
        } else {
            std::printf("it reached the station %.0f ms after its answer\n", lateMs);
        }
    }
    std::printf("resident KB: before %llu, after the flood %llu, %u s later %llu\n",
                static_cast<unsigned long long>(before), static_cast<unsigned long long>(afterFlood),
                options.drainSeconds, static_cast<unsigned long long>(afterDrain));
    std::printf("accessory-flood switch=%s protocol=%s requests=%u accepted=%llu refused=%llu flood_s=%.2f "
                "stop_ms=%s last=%s last_tries=%llu late_ms=%s drain_s=%u growth_kb=%lld\n",
                switching, options.protocol.c_str(), options.requests,
                static_cast<unsigned long long>(options.requests - refused),
                static_cast<unsigned long long>(refused), floodSeconds, rounded(stopMs).c_str(),
                lastAccepted ? "accepted" : "refused", static_cast<unsigned long long>(lastTries),
                rounded(lateMs).c_str(), options.drainSeconds, static_cast<long long>(growth));
    return stopMs < 0 || lateMs < 0 ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    bool valid = argc % 2 == 1;
    for (int i = 1; valid && i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--requests") {
            valid = parseOptionNumber(argv[i + 1], 1, 10000000, options.requests);
        } else if (arg == "--protocol") {
            options.protocol = argv[i + 1];
            valid = options.protocol == "M" || options.protocol == "D";
        } else if (arg == "--addresses") {
            valid = parseOptionNumber(argv[i + 1], 1, 2000, options.addresses);
        } else if (arg == "--switch") {
            const std::string level = argv[i + 1];
            valid = level == "on" || level == "off";
            options.level = level == "on" ? 1 : 0;
        } else if (arg == "--drain-seconds") {
            valid = parseOptionNumber(argv[i + 1], 0, 3600, options.drainSeconds);
        } else {
            valid = false;
        }
    }
    const uint32_t protocolAddresses = options.protocol == "M" ? 320 : 2000;
    if (options.addresses == 0) options.addresses = protocolAddresses;
    if (!valid || options.addresses > protocolAddresses) {
        std::fprintf(stderr, "usage: zel-accessory-flood [--requests N] [--switch on|off] [--protocol M|D] "
                             "[--addresses A (M: 1-320, D: 1-2000)] [--drain-seconds S]\n");
        return 2;
    }
    return runMeasuringProgram("zel-accessory-flood", [&options] { return run(options); });
}
