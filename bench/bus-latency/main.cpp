// zel-bus-latency: ZelService on velmora-sim at real track timing. Measures, from the station's track
// log, the station's side of the link:
// - how long the service's bus reader takes from a buffer-empty report ("#") to the last bit stream
//   that report asked for, while TCP clients drive locomotives as fast as they are answered, and how
//   often the station ran out of streams meanwhile (underruns);
// - the time from sending a TCP Set of a locomotive to the station receiving the first packet with the
//   new state, with 1, 20 and 100 locomotives in the refresh cycle.
// The station's log counts time from its own start; the clocks are matched at power-on requests, which
// the station receives while the client waits for their answers.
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
#include <utility>
#include <vector>

#include "bench/support/LoadRun.h"
#include "bench/support/RequestChannel.h"
#include "bench/support/ServiceRig.h"
#include "bench/support/TrackLogFile.h"

namespace {

typedef std::chrono::steady_clock Clock;

struct Options {
    uint32_t clients = 8;
    uint32_t locos = 20;
    double seconds = 60;
    uint32_t samples = 30;
    // Motorola with 255 addresses, so that 100 locomotives fit.
    std::string protocol = "M4";
    uint32_t maxSpeed = 14;
    // Where the track log is kept; empty: it goes with the temporary directory.
    std::string keepLog;
};

// Seconds on the monotonic clock, which the station's log uses too.
double now() {
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

std::string setLoco(const Options& options, const std::string& address, const std::string& speed) {
    return "<Set System=\"1\"><Loco Address=\"" + address + "\" Protocol=\"" + options.protocol +
           "\"><Speed Direction=\"forwards\">" + speed + "</Speed></Loco></Set>";
}

void check(const std::string& answer, const std::string& request) {
    if (isErrorAnswer(answer)) throw std::runtime_error("refused: " + request + " -> " + answer);
}

struct Sample {
    uint32_t locos;
    uint32_t address;
    // When the request went out and when its answer came, on the monotonic clock.
    double sent;
    double answered;
};

class Run {
public:
    explicit Run(const Options& chosen) : options(chosen) {
        ServiceRig::Settings settings;
        settings.trackLog = true;
        settings.realTimeStation = true;
        rig.reset(new ServiceRig(settings));
        client.reset(new RequestChannel("127.0.0.1", rig->getPort()));
        // The power goes on several times, each a mark for matching the clocks.
        for (int i = 0; i < 8; ++i) {
            if (i > 0) {
                const std::string off = "<Set System=\"1\"><Power>0</Power></Set>";
                check(client->exchange(off), off);
            }
            const std::string on = "<Set System=\"1\"><Power>1</Power></Set>";
            const double sent = now();
            check(client->exchange(on), on);
            powerOn.push_back({sent, now()});
        }
    }

    // Brings the cycle to count locomotives (each new one at speed 1) and lets their first bursts go
    // out and the cycle turn twice.
    void growCycleTo(uint32_t count) {
        if (count <= inCycle) return;
        const uint32_t added = count - inCycle;
        for (uint32_t address = inCycle + 1; address <= count; ++address) {
            std::string request = setLoco(options, std::to_string(address), "1");
            check(client->exchange(request), request);
            speeds[address] = 1;
        }
        inCycle = count;
        rig->awaitStreams(rig->stationCount("streams") + 15 * added + 4 * count);
    }

    // Sets of locomotives of the cycle, one at a time, each at a varying point of the station's sending.
    void sampleFirstPackets() {
        for (uint32_t i = 0; i < options.samples; ++i) {
            const uint32_t address = (i * 37) % inCycle + 1;
            const uint32_t speed = speeds[address] % options.maxSpeed + 1;
            speeds[address] = speed;
            std::string request = setLoco(options, std::to_string(address), std::to_string(speed));
            Sample sample{inCycle, address, now(), 0};
            check(client->exchange(request), request);
            sample.answered = now();
            samples.push_back(sample);
            rig->awaitStreams(rig->stationCount("streams") + 12);
            std::this_thread::sleep_for(std::chrono::milliseconds((i * 7) % 23));
        }
    }

    // The clients drive the locomotives of the cycle as fast as they are answered.
    void drive() {
        LoadSettings settings;
        settings.port = rig->getPort();
        settings.connections = options.clients;
        settings.seconds = options.seconds;
        const std::string locos = std::to_string(inCycle);
        settings.request = RequestTemplate(setLoco(options, "{c%" + locos + "+1}",
                                                   "{c/" + locos + "%" + std::to_string(options.maxSpeed) + "+1}"));
        // The sampling client would not read the events meanwhile.
        client.reset();
        underrunsBefore = rig->stationCount("underruns");
        driveStart = now();
        load = runLoad(settings);
        driveEnd = now();
        underrunsAfter = rig->stationCount("underruns");
        // Known states again for the samples to change.
        client.reset(new RequestChannel("127.0.0.1", rig->getPort()));
        for (uint32_t address = 1; address <= inCycle; ++address) {
            std::string request = setLoco(options, std::to_string(address), "1");
            check(client->exchange(request), request);
            speeds[address] = 1;
        }
        rig->awaitStreams(rig->stationCount("streams") + 19 * inCycle);
    }

    int report() {
        client.reset();
        rig->stop();
        const std::string log = rig->getTrackLogPath();
        if (!options.keepLog.empty())
            std::filesystem::copy_file(log, options.keepLog, std::filesystem::copy_options::overwrite_existing);
        // Station time + offset = monotonic time. Each power-on request reached the station between its
        // sending and its answer, which bounds the offset; the bounds of all of them together are the
        // narrowest.
        const std::vector<double> marks = requestTimes(log, "power on");
        if (marks.size() != powerOn.size()) throw std::runtime_error("the station logged other power-ons");
        ClockMatch clock;
        for (size_t i = 0; i < marks.size(); ++i)
            clock.bound(powerOn[i].first, powerOn[i].second, marks[i]);
        if (!clock.matches()) throw std::runtime_error("the clocks do not match");
        const double offset = clock.offset();
        const double uncertainty = clock.uncertainty();

        std::vector<double> reportLatencies;
        uint32_t givenUp = 0;
        for (const BufferRequest& request : readBufferRequests(log)) {
            const double at = request.time + offset;
            if (at < driveStart || at > driveEnd) continue;
            if (request.answered < 0) {
                ++givenUp;
            } else {
                reportLatencies.push_back(1e6 * (request.answered - request.time));
            }
        }

        std::vector<TrackLogStream> streams = readTrackLog(log);
        std::map<uint32_t, std::vector<double>> firstPacket;
        uint32_t missing = 0;
        for (const Sample& sample : samples) {
            const double sent = sample.sent - offset;
            // The speed the locomotive's packets carried before the request; the first packet after it
            // with another speed is the new state's.
            int64_t old = -1;
            size_t from = 0;
            while (from < streams.size() && streams[from].time < sent)
                ++from;
            for (size_t i = from; i-- > 0;) {
                if (locoAddress(streams[i].packet) == sample.address) {
                    old = locoSpeed(streams[i].packet);
                    break;
                }
            }
            bool found = false;
            for (size_t i = from; i < streams.size() && !found; ++i) {
                if (locoAddress(streams[i].packet) == sample.address && locoSpeed(streams[i].packet) != old) {
                    firstPacket[sample.locos].push_back(1e3 * (streams[i].time - sent));
                    found = true;
                }
            }
            if (!found) ++missing;
        }

        const uint64_t underruns = underrunsAfter - underrunsBefore;
        std::printf("clocks matched within %.0f us\n", 1e6 * uncertainty);
        std::printf("%u clients driving %u locomotives (%s) for %.1f s: %.0f requests/s, %llu error answers\n",
                    options.clients, options.locos, options.protocol.c_str(), driveEnd - driveStart,
                    load.perSecond(), static_cast<unsigned long long>(load.errors));
        std::printf("\"#\" to its last stream: %zu reports, p50 %.0f us, p99 %.0f us, max %.0f us; %u not "
                    "answered in time; %llu underruns\n",
                    reportLatencies.size(), percentileOf(reportLatencies, 0.5),
                    percentileOf(reportLatencies, 0.99), percentileOf(reportLatencies, 1.0), givenUp,
                    static_cast<unsigned long long>(underruns));
        std::string keys;
        for (const auto& entry : firstPacket) {
            std::printf("Set to its first packet at the station, %u locomotives in the cycle: %zu samples, "
                        "p50 %.1f ms, p90 %.1f ms, max %.1f ms\n",
                        entry.first, entry.second.size(), percentileOf(entry.second, 0.5),
                        percentileOf(entry.second, 0.9), percentileOf(entry.second, 1.0));
            char text[96];
            std::snprintf(text, sizeof text, " first_k%u_p50_ms=%.1f first_k%u_max_ms=%.1f", entry.first,
                          percentileOf(entry.second, 0.5), entry.first, percentileOf(entry.second, 1.0));
            keys += text;
        }
        if (missing > 0) std::printf("%u samples not found on the track\n", missing);
        if (!load.failure.empty()) std::printf("first client failure: %s\n", load.failure.c_str());
        std::printf("bus-latency reports=%zu p50_us=%.0f p99_us=%.0f max_us=%.0f given_up=%u underruns=%llu "
                    "rps=%.0f errors=%llu missing=%u%s\n",
                    reportLatencies.size(), percentileOf(reportLatencies, 0.5), percentileOf(reportLatencies, 0.99),
                    percentileOf(reportLatencies, 1.0), givenUp, static_cast<unsigned long long>(underruns),
                    load.perSecond(), static_cast<unsigned long long>(load.errors), missing, keys.c_str());
        return missing == 0 && !reportLatencies.empty() ? 0 : 1;
    }

private:
    const Options& options;
    std::unique_ptr<ServiceRig> rig;
    std::unique_ptr<RequestChannel> client;
    // Sending and answer of each power-on request.
    std::vector<std::pair<double, double>> powerOn;
    uint32_t inCycle = 0;
    std::map<uint32_t, uint32_t> speeds;
    std::vector<Sample> samples;
    LoadResult load;
    double driveStart = 0;
    double driveEnd = 0;
    uint64_t underrunsBefore = 0;
    uint64_t underrunsAfter = 0;
};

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
        double value = 0;
        try {
            value = std::stod(argv[i + 1]);
        } catch (const std::exception&) {
            valid = false;
        }
        if (arg == "--seconds") {
            options.seconds = value;
        } else if (arg == "--clients") {
            options.clients = static_cast<uint32_t>(value);
        } else if (arg == "--locos") {
            options.locos = static_cast<uint32_t>(value);
        } else if (arg == "--samples") {
            options.samples = static_cast<uint32_t>(value);
        } else {
            valid = false;
        }
    }
    if (!valid || !(options.seconds > 0) || options.clients == 0 || options.locos < 1 || options.locos > 100) {
        std::fprintf(stderr, "usage: zel-bus-latency [--seconds S (60)] [--clients N (8)] [--locos K (1-100, 20)] "
                             "[--samples N (30)] [--keep-log FILE]\n");
        return 2;
    }
    return runMeasuringProgram("zel-bus-latency", [&options] {
        Run run(options);
        // The cycle grows: locomotives stay in it once they were set.
        run.growCycleTo(1);
        run.sampleFirstPackets();
        if (options.locos > 1) {
            run.growCycleTo(std::min<uint32_t>(options.locos, 20));
            run.sampleFirstPackets();
        }
        run.growCycleTo(options.locos);
        run.drive();
        if (options.locos < 100) {
            run.growCycleTo(100);
        }
        run.sampleFirstPackets();
        return run.report();
    });
}
