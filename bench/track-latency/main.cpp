// zel-track-latency: ZelService on velmora-sim at real track timing with K locomotives in the refresh
// cycle. Measures, from the station's track log, how many bit streams and how much track time pass
// between the answer to a Set of a locomotive and the station receiving the first packet of the new
// state; how evenly the refresh cycle visits the locomotives (the longest gap, in bit streams, between
// two packets of one locomotive); and the service's CPU time while it keeps the track busy alone.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/LoadRun.h"
#include "bench/support/RequestChannel.h"
#include "bench/support/ServiceRig.h"
#include "bench/support/TrackLogFile.h"

namespace {

struct Options {
    uint32_t locos = 100;
    uint32_t samples = 40;
    // Motorola with 255 addresses, so that 100 locomotives fit.
    std::string protocol = "M4";
    uint32_t maxSpeed = 14;
    uint32_t cpuSeconds = 10;
    // Where the track log is kept; empty: it goes with the temporary directory.
    std::string keepLog;
};

// The station's count of stream requests received.
uint64_t streamsReceived(ServiceRig& rig) {
    return rig.stationCount("streams");
}

struct Sample {
    uint32_t address;
    // The station's stream count before the request went out and after its answer came.
    uint64_t before;
    uint64_t after;
};

struct Delay {
    // Streams the station received after the answer before the new state's first packet.
    uint64_t packets;
    // Track time from the last stream before the answer to that packet.
    double milliseconds;
};

std::string setLoco(const Options& options, uint32_t address, uint32_t speed) {
    return "<Set System=\"1\"><Loco Address=\"" + std::to_string(address) + "\" Protocol=\"" +
           options.protocol + "\"><Speed Direction=\"forwards\">" + std::to_string(speed) +
           "</Speed></Loco></Set>";
}

void check(const std::string& answer, const std::string& request) {
    if (isErrorAnswer(answer)) throw std::runtime_error("refused: " + request + " -> " + answer);
}

int run(const Options& options) {
    ServiceRig::Settings settings;
    settings.trackLog = true;
    ServiceRig rig(settings);
    std::unique_ptr<RequestChannel> client(new RequestChannel("127.0.0.1", rig.getPort()));
    check(client->exchange("<Set System=\"1\"><Power>1</Power></Set>"), "power on");

    std::map<uint32_t, uint32_t> speeds;
    for (uint32_t address = 1; address <= options.locos; ++address) {
        std::string request = setLoco(options, address, 1);
        check(client->exchange(request), request);
        speeds[address] = 1;
    }
    // A new locomotive's state goes out as a burst of up to 15 streams; let all bursts go out and the
    // cycle turn twice before measuring.
    rig.awaitStreams(streamsReceived(rig) + 19 * options.locos);
    uint64_t settled = streamsReceived(rig);

    std::vector<Sample> samples;
    for (uint32_t i = 0; i < options.samples; ++i) {
        uint32_t address = (i * 37) % options.locos + 1;
        uint32_t speed = speeds[address] % options.maxSpeed + 1;
        speeds[address] = speed;
        std::string request = setLoco(options, address, speed);
        Sample sample;
        sample.address = address;
        sample.before = streamsReceived(rig);
        check(client->exchange(request), request);
        sample.after = streamsReceived(rig);
        samples.push_back(sample);
        // The next request only once this one's burst is out, at varying points of the station's
        // sending.
        rig.awaitStreams(sample.after + 16);
        std::this_thread::sleep_for(std::chrono::milliseconds((i * 7) % 23));
    }
    uint64_t sampled = streamsReceived(rig);
    // A quiet stretch of two passes for the fairness figure.
    rig.awaitStreams(sampled + 4 * options.locos);
    uint64_t quietEnd = streamsReceived(rig);

    client.reset();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    uint64_t streamsBefore = streamsReceived(rig);
    uint64_t cpuBefore = processinfo::cpuNanoseconds(rig.getServiceProcessId());
    uint64_t switchesBefore = processinfo::contextSwitches(rig.getServiceProcessId());
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(options.cpuSeconds));
    uint64_t cpuAfter = processinfo::cpuNanoseconds(rig.getServiceProcessId());
    uint64_t switchesAfter = processinfo::contextSwitches(rig.getServiceProcessId());
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    uint64_t streamsAfter = streamsReceived(rig);
    double cpuPercent = 100.0 * static_cast<double>(cpuAfter - cpuBefore) / 1e9 / took.count();
    double streamRate = static_cast<double>(streamsAfter - streamsBefore) / took.count();
    // Per stream: the CPU time follows the machine's load (a switch costs more on a busy virtual
    // machine), the switches do not.
    const double streams = std::max<double>(1, static_cast<double>(streamsAfter - streamsBefore));
    double cpuPerStream = static_cast<double>(cpuAfter - cpuBefore) / 1e3 / streams;
    double switchesPerStream = static_cast<double>(switchesAfter - switchesBefore) / streams;

    rig.stop();
    if (!options.keepLog.empty())
        std::filesystem::copy_file(rig.getTrackLogPath(), options.keepLog,
                                   std::filesystem::copy_options::overwrite_existing);
    std::vector<TrackLogStream> log = readTrackLog(rig.getTrackLogPath());
    if (log.size() < quietEnd)
        throw std::runtime_error("the track log holds fewer streams than were counted");

    // Latency: the first packet of each sampled locomotive from the request on whose speed differs from
    // the one its packets carried before.
    std::vector<double> packets;
    std::vector<double> milliseconds;
    uint32_t missing = 0;
    for (const Sample& sample : samples) {
        int64_t old = -1;
        for (uint64_t i = sample.before; i-- > 0;) {
            if (locoAddress(log[i].packet) == sample.address) {
                old = locoSpeed(log[i].packet);
                break;
            }
        }
        uint64_t found = log.size();
        for (uint64_t i = sample.before; i < log.size(); ++i) {
            if (locoAddress(log[i].packet) == sample.address && locoSpeed(log[i].packet) != old) {
                found = i;
                break;
            }
        }
        if (found == log.size()) {
            ++missing;
            continue;
        }
        uint64_t after = found >= sample.after ? found - sample.after : 0;
        double ms = 0;
        if (found >= sample.after && sample.after > 0)
            ms = 1000.0 * (log[found].time - log[sample.after - 1].time);
        packets.push_back(static_cast<double>(after));
        milliseconds.push_back(ms);
    }

    // Fairness: the longest run of streams between two packets of one locomotive, from the settled
    // cycle on (commands included) and in the quiet stretch alone.
    auto longestGap = [&log](uint64_t from, uint64_t to) {
        std::map<int64_t, uint64_t> last;
        uint64_t longest = 0;
        for (uint64_t i = from; i < to; ++i) {
            int64_t address = locoAddress(log[i].packet);
            if (address < 0) continue;
            auto seen = last.find(address);
            if (seen != last.end()) longest = std::max(longest, i - seen->second);
            last[address] = i;
        }
        return longest;
    };
    uint64_t gapAll = longestGap(settled, quietEnd);
    uint64_t gapQuiet = longestGap(sampled, quietEnd);

    double packetsMax = packets.empty() ? 0 : *std::max_element(packets.begin(), packets.end());
    std::printf("%u locomotives (%s), %zu of %u samples found on the track\n", options.locos,
                options.protocol.c_str(), packets.size(), options.samples);
    std::printf("answer to first packet: streams p50 %.0f max %.0f; track ms p50 %.1f p90 %.1f max %.1f\n",
                percentileOf(packets, 0.5), packetsMax, percentileOf(milliseconds, 0.5),
                percentileOf(milliseconds, 0.9), percentileOf(milliseconds, 1.0));
    std::printf("refresh: longest gap between two packets of one locomotive %llu streams (%llu quiet), "
                "2 x K = %u\n",
                static_cast<unsigned long long>(gapAll), static_cast<unsigned long long>(gapQuiet),
                2 * options.locos);
    std::printf("no clients: %.0f streams/s, ZelService CPU %.2f %% of one core, %.1f us and %.2f context "
                "switches per stream\n",
                streamRate, cpuPercent, cpuPerStream, switchesPerStream);
    std::printf("track-latency packets_p50=%.0f packets_max=%.0f ms_p50=%.1f ms_max=%.1f missing=%u gap=%llu "
                "gap_quiet=%llu k=%u cpu_percent=%.2f streams_per_s=%.0f cpu_us_per_stream=%.1f "
                "switches_per_stream=%.2f\n",
                percentileOf(packets, 0.5), packetsMax, percentileOf(milliseconds, 0.5),
                percentileOf(milliseconds, 1.0), missing, static_cast<unsigned long long>(gapAll),
                static_cast<unsigned long long>(gapQuiet), options.locos, cpuPercent, streamRate,
                cpuPerStream, switchesPerStream);
    return missing == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    bool valid = argc % 2 == 1;
    for (int i = 1; valid && i + 1 < argc; i += 2) {
        std::string arg = argv[i];
        if (arg == "--keep-log") {
            options.keepLog = argv[i + 1];
            continue;
        }
        uint32_t value = 0;
        try {
            value = static_cast<uint32_t>(std::stoul(argv[i + 1]));
        } catch (const std::exception&) {
            valid = false;
        }
        if (arg == "--locos") {
            options.locos = value;
        } else if (arg == "--samples") {
            options.samples = value;
        } else if (arg == "--cpu-seconds") {
            options.cpuSeconds = value;
        } else {
            valid = false;
        }
    }
    if (!valid || options.locos == 0 || options.locos > 255) {
        std::fprintf(stderr, "usage: zel-track-latency [--locos K (1-255)] [--samples N] [--cpu-seconds S] "
                             "[--keep-log FILE]\n");
        return 2;
    }
    return runMeasuringProgram("zel-track-latency", [&options] { return run(options); });
}
