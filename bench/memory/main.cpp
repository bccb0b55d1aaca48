// zel-memory: ZelService's resident memory on velmora-sim: idle, with idle clients connected, and after
// each round of a long run of Set requests over several connections, so that growth shows.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support/LoadRun.h"
#include "bench/support/RequestChannel.h"
#include "bench/support/ServiceRig.h"

namespace {

struct Options {
    uint32_t clients = 100;
    uint64_t requests = 1000000;
    uint32_t rounds = 10;
    uint32_t connections = 8;
};

int run(const Options& options) {
    ServiceRig rig(ServiceRig::Settings{});
    {
        RequestChannel client("127.0.0.1", rig.getPort());
        if (isErrorAnswer(client.exchange("<Set System=\"1\"><Power>1</Power></Set>")))
            throw std::runtime_error("power on refused");
    }
    uint64_t idle = settledResident(rig);

    uint64_t withClients = 0;
    {
        // Each asks once, so that the service has taken it on, then stays silent.
        std::vector<std::unique_ptr<RequestChannel>> clients;
        for (uint32_t i = 0; i < options.clients; ++i) {
            clients.emplace_back(new RequestChannel("127.0.0.1", rig.getPort()));
            clients.back()->exchange("<Query System=\"1\"><Power/></Query>");
        }
        withClients = settledResident(rig);
    }
    uint64_t afterClients = settledResident(rig);

    LoadSettings load;
    load.port = rig.getPort();
    load.connections = options.connections;
    load.requests = options.requests / options.rounds / options.connections;
    // Every connection drives its own locomotive through all speed steps.
    load.request = RequestTemplate("<Set System=\"1\"><Loco Address=\"{k+1}\" Protocol=\"M2\"><Speed "
                                   "Direction=\"forwards\">{c%15}</Speed></Loco></Set>");
    std::vector<uint64_t> resident;
    uint64_t errors = 0;
    uint64_t done = 0;
    double seconds = 0;
    for (uint32_t round = 0; round < options.rounds; ++round) {
        LoadResult result = runLoad(load);
        if (result.failedConnections > 0) throw std::runtime_error("load failed: " + result.failure);
        errors += result.errors;
        done += result.answered;
        seconds += result.seconds;
        resident.push_back(processinfo::residentKilobytes(rig.getServiceProcessId()));
    }
    uint64_t settled = settledResident(rig);

    // Growth from the second round on: the first one fills the pools that stay.
    int64_t growth =
        resident.size() > 1 ? static_cast<int64_t>(resident.back()) - static_cast<int64_t>(resident[1]) : 0;
    std::printf("resident KB: idle %llu, with %u idle clients %llu, after they left %llu\n",
                static_cast<unsigned long long>(idle), options.clients,
                static_cast<unsigned long long>(withClients), static_cast<unsigned long long>(afterClients));
    std::printf("%llu requests in %u rounds (%.0f requests/s, %llu error answers); resident KB after each:",
                static_cast<unsigned long long>(done), options.rounds,
                seconds > 0 ? static_cast<double>(done) / seconds : 0,
                static_cast<unsigned long long>(errors));
    for (uint64_t kb : resident)
        std::printf(" %llu", static_cast<unsigned long long>(kb));
    std::printf("; settled %llu\n", static_cast<unsigned long long>(settled));
    std::printf("memory idle_kb=%llu clients_kb=%llu clients=%u requests=%llu errors=%llu last_kb=%llu "
                "growth_kb=%lld\n",
                static_cast<unsigned long long>(idle), static_cast<unsigned long long>(withClients),
                options.clients, static_cast<unsigned long long>(done),
                static_cast<unsigned long long>(errors),
                static_cast<unsigned long long>(resident.empty() ? 0 : resident.back()),
                static_cast<long long>(growth));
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
        if (arg == "--clients") {
            options.clients = static_cast<uint32_t>(value);
        } else if (arg == "--requests") {
            options.requests = value;
        } else if (arg == "--rounds") {
            options.rounds = static_cast<uint32_t>(value);
        } else if (arg == "--connections") {
            options.connections = static_cast<uint32_t>(value);
        } else {
            valid = false;
        }
    }
    if (!valid || options.rounds == 0 || options.connections == 0) {
        std::fprintf(stderr,
                     "usage: zel-memory [--clients N] [--requests M] [--rounds R] [--connections C]\n");
        return 2;
    }
    return runMeasuringProgram("zel-memory", [&options] { return run(options); });
}
