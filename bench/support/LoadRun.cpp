#include "bench/support/LoadRun.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include "bench/support/RequestChannel.h"

namespace {

typedef std::chrono::steady_clock Clock;

// Lets every connection start at once, once all have connected and sent their preamble.
class StartGate {
public:
    explicit StartGate(uint32_t parties) : waiting(parties) {}

    // Returns when every party has arrived and the gate was opened.
    void arriveAndWait() {
        std::unique_lock<std::mutex> lock(mutex);
        if (waiting > 0) --waiting;
        changed.notify_all();
        changed.wait(lock, [this] { return open; });
    }

    void awaitArrivals() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return waiting == 0; });
    }

    void openGate() {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    uint32_t waiting;
    bool open = false;
};

struct ConnectionResult {
    uint64_t errors = 0;
    uint64_t otherLines = 0;
    bool failed = false;
    std::string failure;
    std::vector<double> latencies;
};

class Connection {
public:
    Connection(const LoadSettings& load, uint64_t connection, StartGate& start, ConnectionResult& outcome)
        : settings(load), number(connection), gate(start), result(outcome) {}

    void run() {
        bool arrived = false;
        uint64_t sent = 0;
        std::unique_ptr<RequestChannel> channel;
        try {
            channel.reset(new RequestChannel(settings.host, settings.port, settings.answerPrefix));
            for (const std::string& line : settings.preamble)
                exchange(*channel, line);
            arrived = true;
            gate.arriveAndWait();
            const bool byTime = settings.seconds > 0;
            const Clock::time_point deadline =
                Clock::now() +
                std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(settings.seconds));
            if (!byTime) result.latencies.reserve(settings.requests);
            for (; byTime ? Clock::now() < deadline : sent < settings.requests; ++sent) {
                std::string line = settings.request.expand(number, sent);
                Clock::time_point start = Clock::now();
                exchange(*channel, line);
                std::chrono::duration<double, std::micro> took = Clock::now() - start;
                result.latencies.push_back(took.count());
            }
        } catch (const std::exception& e) {
            result.failed = true;
            result.failure = e.what();
        }
        if (channel) result.otherLines = channel->getOtherLines();
        if (result.failed) {
            result.errors += settings.seconds > 0 ? 1 : settings.requests - sent;
            if (!arrived) gate.arriveAndWait();
        }
    }

private:
    void exchange(RequestChannel& channel, const std::string& line) {
        if (isErrorAnswer(channel.exchange(line))) ++result.errors;
    }

    const LoadSettings& settings;
    const uint64_t number;
    StartGate& gate;
    ConnectionResult& result;
};

} // namespace

double LoadResult::perSecond() const {
    return seconds > 0 ? static_cast<double>(answered) / seconds : 0;
}

double LoadResult::percentile(double fraction) const {
    if (latencies.empty()) return 0;
    size_t at = static_cast<size_t>(fraction * static_cast<double>(latencies.size()));
    return latencies[std::min(at, latencies.size() - 1)];
}

double percentileOf(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    LoadResult sorted;
    sorted.latencies = std::move(values);
    return sorted.percentile(fraction);
}

bool isErrorAnswer(const std::string& line) {
    static const std::string attribute = "Errors=\"";
    size_t at = line.find(attribute);
    if (at == std::string::npos) return false;
    at += attribute.size();
    size_t end = line.find('"', at);
    return end == std::string::npos || line.compare(at, end - at, "0") != 0;
}

LoadResult runLoad(const LoadSettings& settings) {
    StartGate gate(settings.connections);
    std::vector<ConnectionResult> results(settings.connections);
    std::vector<std::thread> threads;
    threads.reserve(settings.connections);
    for (uint32_t i = 0; i < settings.connections; ++i) {
        threads.emplace_back(
            [&settings, &gate, &results, i] { Connection(settings, i, gate, results[i]).run(); });
    }
    gate.awaitArrivals();
    Clock::time_point start = Clock::now();
    gate.openGate();
    for (std::thread& thread : threads)
        thread.join();
    std::chrono::duration<double> took = Clock::now() - start;

    LoadResult total;
    total.seconds = took.count();
    for (ConnectionResult& result : results) {
        total.answered += result.latencies.size();
        total.errors += result.errors;
        total.otherLines += result.otherLines;
        if (result.failed) {
            ++total.failedConnections;
            if (total.failure.empty()) total.failure = result.failure;
        }
        total.latencies.insert(total.latencies.end(), result.latencies.begin(), result.latencies.end());
    }
    std::sort(total.latencies.begin(), total.latencies.end());
    return total;
}
