// The track formats: one locomotive state to its packets (what a Set of a locomotive costs before it is
// queued), one refresh step of a locomotive, and the scheduler answering the station's buffer-empty
// report from a refresh cycle of 100 locomotives (what the service spends per packet at full track rate).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <sstream>
#include <string>

#include "vorn/core/Pointer.h"
#include "vorn/xml/XmlParser.h"
#include "zelservice/catalogues/LocoProtocol.h"
#include "zelservice/signal/BusInterface.h"
#include "zelservice/signal/DigitalFormat.h"
#include "zelservice/signal/FifoElement.h"
#include "zelservice/signal/Gld.h"
#include "zelservice/signal/SignalManager.h"
#include "zelservice/vocabulary/ConfigProtocols.h"

namespace {

// The station's side of the link reduced to counting the bit streams it is sent.
class CountingBus : public BusInterface {
public:
    void init() override {}
    std::string getVersionInfo() override { return "bench"; }
    void sendRequest(void* request) override {
        if (static_cast<const uint8_t*>(request)[1] == 3) bitStreams.fetch_add(1, std::memory_order_relaxed);
    }
    void addListener(vorn::Pointer<BusListener>) override {}
    void removeListener(vorn::Pointer<BusListener>) override {}
    uint32_t getSerialNumber() override { return 1; }

    std::atomic<uint64_t> bitStreams{0};
};

// The settings of a station; mfx adds its format and the beacon to the refresh cycle.
vorn::Pointer<ConfigProtocols> protocols(bool mfx) {
    std::istringstream in(mfx ? "<Protocols><Quenor><Enabled>1</Enabled></Quenor></Protocols>"
                              : "<Protocols/>");
    vorn::XmlParser parser;
    vorn::Pointer<ConfigProtocols> config = vorn::DynamicPointer<ConfigProtocols>(new ConfigProtocols());
    config->update(parser.parse(in)->getMainElement());
    return config;
}

Gld locoState(const std::string& protocolId, uint32_t address, uint32_t speed, uint32_t functionBits) {
    vorn::Pointer<LocoProtocol> protocol = vorn::DynamicPointer<LocoProtocol>(new LocoProtocol(protocolId));
    int32_t count = static_cast<int32_t>(protocol->getMaxFunctions());
    vorn::Pointer<bool> functions = vorn::DynamicPointer<bool>(new bool[count], count);
    for (int32_t i = 0; i < count; ++i)
        *functions[i] = i < 32 && ((functionBits >> i) & 1) != 0;
    return Gld(protocol, address, DIRECTION_FORWARDS, speed, functions);
}

struct Rig {
    explicit Rig(bool mfx)
        : bus(vorn::DynamicPointer<CountingBus>(new CountingBus())), config(protocols(mfx)),
          manager(config, bus) {}

    vorn::Pointer<CountingBus> bus;
    vorn::Pointer<ConfigProtocols> config;
    SignalManager manager;
};

// One locomotive per format: Motorola 14 steps, DCC 126 steps with short and long addresses, mfx.
struct Loco {
    const char* protocol;
    uint32_t address;
    uint32_t speed;
};
const Loco locos[] = {{"M2", 78, 9}, {"D2", 3, 100}, {"D4", 1234, 100}, {"X0", 12, 100}};

vorn::Pointer<DigitalFormat> formatOf(benchmark::State& state, Rig& rig, const Loco& loco) {
    state.SetLabel(loco.protocol);
    vorn::Pointer<LocoProtocol> protocol =
        vorn::DynamicPointer<LocoProtocol>(new LocoProtocol(loco.protocol));
    vorn::Pointer<DigitalFormat> format =
        DigitalFormat::createDigitalFormat(rig.manager, rig.config, protocol->getType());
    if (format.isNull()) state.SkipWithError("no encoder for this protocol");
    return format;
}

// A changed speed with F0 on, against the state the cycle held before: the packets of one Set.
void BM_LocoStateToPackets(benchmark::State& state) {
    Rig rig(true);
    const Loco& loco = locos[state.range(0)];
    vorn::Pointer<DigitalFormat> format = formatOf(state, rig, loco);
    if (format.isNull()) return;
    Gld current = locoState(loco.protocol, loco.address, loco.speed, 1);
    vorn::Pointer<Gld> previous =
        vorn::DynamicPointer<Gld>(new Gld(locoState(loco.protocol, loco.address, loco.speed - 1, 1)));
    uint64_t packets = 0;
    for (auto _ : state) {
        unsigned char count = 0;
        vorn::Pointer<FifoElement> elements = format->createFiFoElements(current, previous, count);
        benchmark::DoNotOptimize(elements);
        packets += count;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["packets"] = static_cast<double>(packets) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_LocoStateToPackets)->DenseRange(0, sizeof(locos) / sizeof(locos[0]) - 1);

// One refresh step, the counter turning as the cycle does.
void BM_LocoRefreshStep(benchmark::State& state) {
    Rig rig(true);
    const Loco& loco = locos[state.range(0)];
    vorn::Pointer<DigitalFormat> format = formatOf(state, rig, loco);
    if (format.isNull()) return;
    Gld current = locoState(loco.protocol, loco.address, loco.speed, 0x15);
    uint32_t counter = 0;
    for (auto _ : state) {
        unsigned char count = 0;
        vorn::Pointer<FifoElement> elements = format->handleRefresh(current, count, counter++);
        benchmark::DoNotOptimize(elements);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LocoRefreshStep)->DenseRange(0, sizeof(locos) / sizeof(locos[0]) - 1);

// The station reports an empty buffer and takes four bit streams, all from the refresh cycle of 100
// Motorola locomotives. Items are bit streams.
void BM_BufferEmptyFromRefreshCycle(benchmark::State& state) {
    Rig rig(false);
    rig.manager.setPower(true);
    for (uint32_t address = 1; address <= 100; ++address) {
        Gld loco = locoState("M2", address, address % 15, address);
        rig.manager.setGl(loco);
    }
    // The new states' packets go first; the loop below then measures the refresh cycle alone.
    while (rig.manager.getFifoSize() > 0)
        rig.manager.notifyBufferEmpty(0);
    uint64_t before = rig.bus->bitStreams.load();
    for (auto _ : state) {
        rig.manager.notifyBufferEmpty(0);
    }
    uint64_t sent = rig.bus->bitStreams.load() - before;
    if (sent != 4 * static_cast<uint64_t>(state.iterations()))
        state.SkipWithError("the station did not get four bit streams per report");
    state.SetItemsProcessed(static_cast<int64_t>(sent));
}
BENCHMARK(BM_BufferEmptyFromRefreshCycle);

} // namespace

BENCHMARK_MAIN();
