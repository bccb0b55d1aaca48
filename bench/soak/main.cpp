// zel-soak: ZelService's resident memory over a long run of clients that come and go, on velmora-sim.
// Every client drives the same few locomotives and accessories, so that the state the requests add to
// the service (its memories of locomotives and decoders) is all there after the first seconds: what
// grows after that is held by something else. Up to --clients clients at once, each connecting, sending
// a run of requests and leaving again with a pause in between, so that between 1 and that many are
// connected; beside them one client stays connected the whole run and hears every event. The resident
// set is sampled every --sample seconds; the figure is its range over the second half of the run.
// Three mixes: locomotives alone, with a turnout per client, or with every speed request of a client
// turning its locomotive round (--directions).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/FloorProgram.h"
#include "bench/support/LoadRun.h"
#include "bench/support/RequestChannel.h"
#include "bench/support/ServiceRig.h"

namespace {

typedef std::chrono::steady_clock Clock;

enum Mix { LOCOMOTIVES, ACCESSORIES, DIRECTIONS };

const char* mixName(Mix mix) {
    return mix == ACCESSORIES ? "accessories" : mix == DIRECTIONS ? "directions" : "locomotives";
}

struct Options {
    uint32_t seconds = 360;
    uint32_t clients = 8;
    uint32_t sample = 10;
    Mix mix = ACCESSORIES;
};

struct Totals {
    std::atomic<uint64_t> requests{0};
    std::atomic<uint64_t> errors{0};
    std::atomic<uint64_t> connections{0};
    std::atomic<uint64_t> events{0};
    std::mutex failureLock;
    std::string failure;

    void fail(const std::string& text) {
        std::lock_guard<std::mutex> lock(failureLock);
        if (failure.empty()) failure = text;
    }
};

// The n-th request of client k: its own locomotive's speed, a query of it, track power, and (with
// accessories) a turnout of its own switched to and fro. The same addresses the whole run. The direction
// stays forwards, but with directions it changes with every speed request: each change of an M2
// locomotive's direction sends an M1 toggle impulse besides the new state.
std::string request(uint32_t k, uint64_t n, Mix mix) {
    const std::string address = std::to_string(k + 1);
    const uint64_t pass = n / 3;
    const bool rearwards = mix == DIRECTIONS && pass % 2 != 0;
    switch (n % (mix == ACCESSORIES ? 4 : 3)) {
    case 0:
        return "<Set System=\"1\"><Loco Address=\"" + address + "\" Protocol=\"M2\"><Speed Direction=\"" +
               (rearwards ? "rearwards" : "forwards") + "\">" + std::to_string(n % 15) +
               "</Speed></Loco></Set>";
    case 1:
        return "<Query System=\"1\"><Loco Address=\"" + address + "\" Protocol=\"M2\"/></Query>";
    case 2:
        return "<Query System=\"1\"><Power/></Query>";
    default:
        return "<Set System=\"1\"><Decoder Address=\"" + address + "\" Protocol=\"M\" Port=\"" +
               std::to_string(n / 4 % 2) + "\">1</Decoder></Set>";
    }
}

void exchange(RequestChannel& channel, const std::string& line, Totals& totals) {
    if (isErrorAnswer(channel.exchange(line))) ++totals.errors;
    ++totals.requests;
}

// A client that comes and goes: a pause, a connection, a run of requests, the end of the connection.
void churn(uint32_t k, uint32_t port, Clock::time_point end, Mix mix, Totals& totals) {
    std::mt19937 random(k * 7919 + 1);
    std::uniform_int_distribution<int> pause(0, 200);
    std::uniform_int_distribution<int> length(1, 300);
    uint64_t n = 0;
    try {
        while (Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
            RequestChannel channel("127.0.0.1", port);
            ++totals.connections;
            for (int i = length(random); i > 0 && Clock::now() < end; --i)
                exchange(channel, request(k, n++, mix), totals);
            totals.events += channel.getOtherLines();
        }
    } catch (const std::exception& e) {
        totals.fail("client " + std::to_string(k) + ": " + e.what());
    }
}

// The client that stays: a control program's link, which hears every other client's events between its
// own requests.
void stay(uint32_t k, uint32_t port, Clock::time_point end, Totals& totals) {
    try {
        RequestChannel channel("127.0.0.1", port);
        ++totals.connections;
        for (uint64_t n = 0; Clock::now() < end; ++n) {
            exchange(channel, request(k, n, LOCOMOTIVES), totals);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        totals.events += channel.getOtherLines();
    } catch (const std::exception& e) {
        totals.fail("staying client: " + std::string(e.what()));
    }
}

int run(const Options& options) {
    ServiceRig rig(ServiceRig::Settings{});
    {
        RequestChannel client("127.0.0.1", rig.getPort());
        if (isErrorAnswer(client.exchange("<Set System=\"1\"><Power>1</Power></Set>")))
            throw std::runtime_error("power on refused");
    }
    const Clock::time_point start = Clock::now();
    const Clock::time_point end = start + std::chrono::seconds(options.seconds);
    Totals totals;
    std::vector<std::thread> clients;
    for (uint32_t k = 0; k < options.clients; ++k)
        clients.emplace_back(churn, k, rig.getPort(), end, options.mix, std::ref(totals));
    clients.emplace_back(stay, options.clients, rig.getPort(), end, std::ref(totals));

    // Samples: seconds since the start and the resident set.
    std::vector<std::pair<uint32_t, uint64_t>> samples;
    for (uint32_t at = 0; at <= options.seconds; at += options.sample) {
        std::this_thread::sleep_until(start + std::chrono::seconds(at));
        samples.emplace_back(at, processinfo::residentKilobytes(rig.getServiceProcessId()));
        std::printf("%4u s: %llu KB, %llu requests, %llu connections\n", at,
                    static_cast<unsigned long long>(samples.back().second),
                    static_cast<unsigned long long>(totals.requests.load()),
                    static_cast<unsigned long long>(totals.connections.load()));
        std::fflush(stdout);
    }
    for (std::thread& client : clients)
        client.join();
    if (!totals.failure.empty()) throw std::runtime_error(totals.failure);

    // The second half: from the first sample at or after half the run.
    uint64_t low = UINT64_MAX;
    uint64_t high = 0;
    uint64_t halfFirst = 0;
    for (const auto& sample : samples) {
        if (sample.first * 2 < options.seconds) continue;
        if (high == 0) halfFirst = sample.second;
        low = std::min(low, sample.second);
        high = std::max(high, sample.second);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf(
        "soak mix=%s seconds=%u requests=%llu rps=%.0f errors=%llu connections=%llu events=%llu "
        "first_kb=%llu "
        "half_kb=%llu last_kb=%llu half_range_kb=%llu half_growth_kb=%lld\n",
        mixName(options.mix), options.seconds, static_cast<unsigned long long>(totals.requests.load()),
        static_cast<double>(totals.requests.load()) / seconds,
        static_cast<unsigned long long>(totals.errors.load()),
        static_cast<unsigned long long>(totals.connections.load()),
        static_cast<unsigned long long>(totals.events.load()),
        static_cast<unsigned long long>(samples.front().second), static_cast<unsigned long long>(halfFirst),
        static_cast<unsigned long long>(samples.back().second), static_cast<unsigned long long>(high - low),
        static_cast<long long>(samples.back().second) - static_cast<long long>(halfFirst));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    bool valid = true;
    for (int i = 1; valid && i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--no-accessories") {
            options.mix = LOCOMOTIVES;
        } else if (arg == "--directions") {
            options.mix = DIRECTIONS;
        } else if (i + 1 < argc && arg == "--seconds") {
            valid = parseOptionNumber(argv[++i], 20, 86400, options.seconds);
        } else if (i + 1 < argc && arg == "--clients") {
            valid = parseOptionNumber(argv[++i], 1, 64, options.clients);
        } else if (i + 1 < argc && arg == "--sample") {
            valid = parseOptionNumber(argv[++i], 1, 600, options.sample);
        } else {
            valid = false;
        }
    }
    if (!valid || options.sample * 4 > options.seconds) {
        std::fprintf(stderr,
                     "usage: zel-soak [--seconds N (20 or more)] [--clients N] [--sample S (at most a "
                     "quarter of the run)] [--no-accessories | --directions]\n");
        return 2;
    }
    return runMeasuringProgram("zel-soak", [&options] { return run(options); });
}
