// zel-client-latency: what the client library adds to a request and to an event, against the real
// ZelService on velmora-sim (system 1) and hsi88-sim (system 2) over loopback.
//
// Requests: LocoDecoder::setSpeedStep, a new step each time, on 1 and on 8 connections, each driving a
// locomotive of its own, and the same Set lines over raw sockets in the same run. The phases take
// turns over several rounds, so that a change of the machine's load falls on both alike.
//
// Events: a contact changes at hsi88-sim; measured to the client's FeedbackListener call, from the
// command to the simulator, and from the arrival of the event line at a raw client connected beside it
// (the library's share: its reader, the hand-over to the event dispatcher, parsing and routing).
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/Arrivals.h"
#include "bench/support/EventLineReader.h"
#include "bench/support/LoadRun.h"
#include "bench/support/RequestChannel.h"
#include "bench/support/ServiceRig.h"
#include "vorn/core/Pointer.h"
#include "zel_client/connection/TcpConnector.h"
#include "zel_client/model/DigitalSystem.h"
#include "zel_client/model/Feedback.h"
#include "zel_client/model/FeedbackBus.h"
#include "zel_client/model/FeedbackListener.h"
#include "zel_client/model/FunctionGroupControl.h"
#include "zel_client/model/FunctionGroupFeedback.h"
#include "zel_client/model/LocoDecoder.h"
#include "zel_client/model/LocoProtocol.h"
#include "zel_client/model/ZelService.h"

namespace {

typedef std::chrono::steady_clock Clock;

struct Options {
    // Per connection and round.
    uint64_t requests1 = 5000;
    uint64_t requests8 = 1000;
    uint32_t rounds = 3;
    uint32_t events = 1000;
};

const char* const protocolId = "M2";
// The library's locomotives are 1 to 8, the raw sockets' 21 to 28: a raw request must not change the
// state of a locomotive the library drives, or the library would skip its next request as no change.
const uint32_t libraryAddress = 1;
const uint32_t rawAddress = 21;

double microseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::micro>(duration).count();
}

struct Figures {
    uint64_t requests = 0;
    double seconds = 0;
    std::vector<double> latencies;

    void add(const std::vector<double>& more, uint64_t answered, double runSeconds) {
        latencies.insert(latencies.end(), more.begin(), more.end());
        requests += answered;
        seconds += runSeconds;
    }
    double perSecond() const { return seconds > 0 ? static_cast<double>(requests) / seconds : 0; }
    double percentile(double fraction) const { return percentileOf(latencies, fraction); }
};

// A program's connection through the library, with the locomotive it drives.
struct LibraryClient {
    vorn::Pointer<zel_client::ZelService> service;
    vorn::Pointer<zel_client::LocoDecoder> loco;
    uint32_t maxStep = 0;
    std::vector<double> latencies;
    std::string failure;

    LibraryClient(uint32_t port, uint32_t address) {
        service = vorn::DynamicPointer<zel_client::ZelService>(new zel_client::ZelService(
            vorn::DynamicPointer<vorn::TcpConnector>(new vorn::TcpConnector("127.0.0.1", port))));
        service->connect();
        vorn::Pointer<zel_client::FunctionGroupControl> control =
            service->getDigitalSystem(1)->getFunctionGroupControl();
        vorn::Pointer<zel_client::LocoProtocol> protocol = control->getLocoProtocol(protocolId);
        maxStep = protocol->getMaxSpeedStep();
        loco = control->getLocoDecoder(protocol, address, false);
        // The direction goes with every speed request from now on, as in the raw lines.
        loco->setDirection(zel_client::LocoDecoder::DIRECTION_FORWARDS);
    }

    ~LibraryClient() {
        loco.setNull();
        try {
            service->disconnect();
        } catch (const std::exception&) {
        }
    }

    void drive(uint64_t requests) {
        latencies.reserve(requests);
        try {
            for (uint64_t i = 0; i < requests; ++i) {
                // Always another step than the reported one, so that every call sends.
                const uint32_t step = loco->getSpeedStep() % maxStep + 1;
                const Clock::time_point start = Clock::now();
                loco->setSpeedStep(step);
                latencies.push_back(microseconds(Clock::now() - start));
            }
        } catch (const std::exception& e) {
            failure = e.what();
        }
    }
};

// One phase through the library: the clients connect, then drive their locomotives at once.
void libraryPhase(uint32_t port, uint32_t connections, uint64_t requests, Figures& figures) {
    std::vector<std::unique_ptr<LibraryClient>> clients;
    for (uint32_t k = 0; k < connections; ++k)
        clients.emplace_back(new LibraryClient(port, libraryAddress + k));
    std::mutex mutex;
    std::condition_variable changed;
    uint32_t ready = 0;
    bool open = false;
    std::vector<std::thread> threads;
    for (auto& client : clients) {
        LibraryClient* c = client.get();
        threads.emplace_back([&, c] {
            {
                std::unique_lock<std::mutex> lock(mutex);
                ++ready;
                changed.notify_all();
                changed.wait(lock, [&] { return open; });
            }
            c->drive(requests);
        });
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return ready == connections; });
        open = true;
    }
    changed.notify_all();
    const Clock::time_point start = Clock::now();
    for (std::thread& thread : threads)
        thread.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> latencies;
    for (auto& client : clients) {
        if (!client->failure.empty())
            throw std::runtime_error("a library request failed: " + client->failure);
        latencies.insert(latencies.end(), client->latencies.begin(), client->latencies.end());
    }
    figures.add(latencies, latencies.size(), seconds);
}

// The same Set lines as the library writes, over raw sockets.
void rawPhase(uint32_t port, uint32_t connections, uint64_t requests, uint32_t maxStep, Figures& figures) {
    LoadSettings load;
    load.port = port;
    load.connections = connections;
    load.requests = requests;
    load.request = RequestTemplate("<Set><Loco Address=\"{k+" + std::to_string(rawAddress) +
                                   "}\" Protocol=\"" + protocolId + "\"><Speed Direction=\"forwards\">{c%" +
                                   std::to_string(maxStep) + "+1}</Speed></Loco></Set>");
    LoadResult result = runLoad(load);
    if (result.failedConnections > 0) throw std::runtime_error("raw load failed: " + result.failure);
    if (result.errors > 0) throw std::runtime_error("the service refused raw requests");
    figures.add(result.latencies, result.answered, result.seconds);
}

class ContactListener : public zel_client::FeedbackListener {
public:
    void notifyValueChanged(vorn::Pointer<zel_client::Feedback> /*feedback*/, uint32_t /*value*/) override {
        heard.note();
    }
    // The moments the contact's changes were heard by the library's listener.
    Arrivals heard{"a contact change"};
};

struct EventFigures {
    // The service's context switches and CPU time per contact change, less what the busy track costs
    // meanwhile (measured for a while before the changes).
    double switchesPerEvent = 0;
    double cpuPerEvent = 0;
    // From the command to hsi88-sim to the listener call.
    std::vector<double> endToEnd;
    // From the command to the event line's arrival at the raw client: the simulator and the service.
    std::vector<double> toRaw;
    // From that arrival to the listener call: the library.
    std::vector<double> share;
};

EventFigures measureEvents(ServiceRig& rig, uint32_t count) {
    EventFigures figures;
    ContactListener listener;
    vorn::Pointer<zel_client::ZelService> service =
        vorn::DynamicPointer<zel_client::ZelService>(new zel_client::ZelService(
            vorn::DynamicPointer<vorn::TcpConnector>(new vorn::TcpConnector("127.0.0.1", rig.getPort()))));
    service->connect();
    {
        vorn::Pointer<zel_client::FunctionGroupFeedback> group =
            service->getDigitalSystem(2)->getFunctionGroupFeedback();
        vorn::Pointer<zel_client::Feedback> contact = group->getFeedback(group->getFeedbackBus("right"), 1);
        if (contact->getValue() != 0) throw std::runtime_error("contact 1 is not at rest");
        contact->addListener(vorn::StaticPointer<zel_client::FeedbackListener>(&listener));
        // A raw client that notes every Feedback event line it reads.
        EventLineReader raw(rig.getPort(), "<Query System=\"2\"><FeedbackBus Bus=\"right\"/></Query>",
                            "<Event", "<Feedback", "a contact change's event line");
        const int serviceProcess = rig.getServiceProcessId();
        const std::chrono::seconds quiet(2);
        const Clock::time_point quietStart = Clock::now();
        const uint64_t quietSwitches = processinfo::contextSwitches(serviceProcess);
        const uint64_t quietCpu = processinfo::cpuNanoseconds(serviceProcess);
        std::this_thread::sleep_for(quiet);
        const double quietSeconds = std::chrono::duration<double>(Clock::now() - quietStart).count();
        const double switchRate =
            static_cast<double>(processinfo::contextSwitches(serviceProcess) - quietSwitches) / quietSeconds;
        const double cpuRate =
            static_cast<double>(processinfo::cpuNanoseconds(serviceProcess) - quietCpu) / quietSeconds;
        const Clock::time_point start = Clock::now();
        const uint64_t switchesBefore = processinfo::contextSwitches(serviceProcess);
        const uint64_t cpuBefore = processinfo::cpuNanoseconds(serviceProcess);
        for (uint32_t i = 1; i <= count; ++i) {
            const Clock::time_point command = Clock::now();
            rig.feedback("contact 1 1 " + std::to_string(i % 2));
            const Clock::time_point heard = listener.heard.await(i);
            const Clock::time_point arrived = raw.arrived.await(i);
            figures.endToEnd.push_back(microseconds(heard - command));
            figures.toRaw.push_back(microseconds(arrived - command));
            figures.share.push_back(microseconds(heard - arrived));
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const double switches =
            static_cast<double>(processinfo::contextSwitches(serviceProcess) - switchesBefore);
        const double cpu = static_cast<double>(processinfo::cpuNanoseconds(serviceProcess) - cpuBefore);
        figures.switchesPerEvent = std::max(0.0, switches - switchRate * seconds) / count;
        figures.cpuPerEvent = std::max(0.0, cpu - cpuRate * seconds) / 1e3 / count;
        contact->removeListener(vorn::StaticPointer<zel_client::FeedbackListener>(&listener));
    }
    service->disconnect();
    return figures;
}

void printRequests(const char* what, uint32_t connections, const Figures& figures) {
    std::printf("%s, %u connection%s: %llu requests, %.0f requests/s, p50 %.1f us, p99 %.1f us\n", what,
                connections, connections == 1 ? "" : "s", static_cast<unsigned long long>(figures.requests),
                figures.perSecond(), figures.percentile(0.5), figures.percentile(0.99));
}

int run(const Options& options) {
    ServiceRig::Settings settings;
    settings.feedback = true;
    ServiceRig rig(settings);
    // Without request rounds the contact changes are measured alone, on a station without track power.
    if (options.rounds > 0) {
        RequestChannel client("127.0.0.1", rig.getPort());
        if (isErrorAnswer(client.exchange("<Set System=\"1\"><Power>1</Power></Set>")))
            throw std::runtime_error("power on refused");
    }
    uint32_t maxStep = 0;
    {
        LibraryClient probe(rig.getPort(), libraryAddress);
        maxStep = probe.maxStep;
    }

    Figures library1, raw1, library8, raw8;
    for (uint32_t round = 0; round < options.rounds; ++round) {
        rawPhase(rig.getPort(), 1, options.requests1, maxStep, raw1);
        libraryPhase(rig.getPort(), 1, options.requests1, library1);
        rawPhase(rig.getPort(), 8, options.requests8, maxStep, raw8);
        libraryPhase(rig.getPort(), 8, options.requests8, library8);
    }
    EventFigures events = measureEvents(rig, options.events);
    rig.stop();

    printRequests("setSpeedStep through the library", 1, library1);
    printRequests("the same Set lines over a raw socket", 1, raw1);
    printRequests("setSpeedStep through the library", 8, library8);
    printRequests("the same Set lines over raw sockets", 8, raw8);
    const double added = library1.percentile(0.5) - raw1.percentile(0.5);
    std::printf("the library adds %.1f us per request (p50, 1 connection)\n", added);
    const double e50 = percentileOf(events.endToEnd, 0.5), e99 = percentileOf(events.endToEnd, 0.99),
                 emax = percentileOf(events.endToEnd, 1);
    const double s50 = percentileOf(events.share, 0.5), s99 = percentileOf(events.share, 0.99),
                 smax = percentileOf(events.share, 1);
    std::printf("%zu contact changes, command to hsi88-sim to the listener call: p50 %.0f us, p99 %.0f us, "
                "max %.0f us\n",
                events.endToEnd.size(), e50, e99, emax);
    const double r50 = percentileOf(events.toRaw, 0.5), r99 = percentileOf(events.toRaw, 0.99);
    std::printf("of which hsi88-sim and the service, command to the event line at a raw client: p50 %.0f us, "
                "p99 %.0f us\n",
                r50, r99);
    std::printf("the library's share, event line at a raw client beside it to the listener call: p50 %.0f "
                "us, p99 %.0f us, max %.0f us\n",
                s50, s99, smax);
    std::printf("ZelService per contact change (2 clients): %.1f context switches, %.0f us CPU\n",
                events.switchesPerEvent, events.cpuPerEvent);
    std::printf(
        "client-latency lib1_rps=%.0f lib1_p50_us=%.1f lib1_p99_us=%.1f raw1_rps=%.0f raw1_p50_us=%.1f "
        "raw1_p99_us=%.1f lib8_rps=%.0f lib8_p50_us=%.1f lib8_p99_us=%.1f raw8_rps=%.0f "
        "raw8_p50_us=%.1f raw8_p99_us=%.1f added_us=%.1f events=%zu event_p50_us=%.0f "
        "event_p99_us=%.0f event_max_us=%.0f raw_event_p50_us=%.0f raw_event_p99_us=%.0f share_p50_us=%.0f "
        "share_p99_us=%.0f share_max_us=%.0f "
        "event_switches=%.1f event_cpu_us=%.0f\n",
        library1.perSecond(), library1.percentile(0.5), library1.percentile(0.99), raw1.perSecond(),
        raw1.percentile(0.5), raw1.percentile(0.99), library8.perSecond(), library8.percentile(0.5),
        library8.percentile(0.99), raw8.perSecond(), raw8.percentile(0.5), raw8.percentile(0.99), added,
        events.endToEnd.size(), e50, e99, emax, r50, r99, s50, s99, smax, events.switchesPerEvent,
        events.cpuPerEvent);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    bool valid = argc % 2 == 1;
    for (int i = 1; valid && i + 1 < argc; i += 2) {
        std::string arg = argv[i];
        uint64_t value = 0;
        try {
            value = std::stoull(argv[i + 1]);
        } catch (const std::exception&) {
            valid = false;
        }
        if (arg == "--requests") {
            options.requests1 = value;
        } else if (arg == "--requests8") {
            options.requests8 = value;
        } else if (arg == "--rounds") {
            options.rounds = static_cast<uint32_t>(value);
        } else if (arg == "--events") {
            options.events = static_cast<uint32_t>(value);
        } else {
            valid = false;
        }
    }
    if (!valid || options.requests1 == 0 || options.requests8 == 0 || options.events == 0) {
        std::fprintf(
            stderr,
            "usage: zel-client-latency [--requests N] [--requests8 N] [--rounds R (0: contact changes "
            "alone)] [--events E]\n");
        return 2;
    }
    return runMeasuringProgram("zel-client-latency", [&options] { return run(options); });
}
