// Builds track packets the way the signal generation does: fields with setInt and setIntTri, pieces
// joined with &&, mirrored with reverse, mfx packets closed with appendCrc8. Reports packets per second.
#include "vorn/text/BitArray.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace {

using vorn::BitArray;

BitArray field(uint32_t value, unsigned char width) {
    BitArray bits(width);
    bits.setInt(value, 0, width);
    return bits;
}

// Motorola: four address trits, two function bits and eight data bits, sent twice.
BitArray motorolaPacket(uint32_t address, uint32_t speed) {
    BitArray trits(8);
    trits.setIntTri(address, 0, 8, 1);
    BitArray packet = (trits && field(1, 2) && field(speed, 8)).reverse();
    return packet && packet;
}

// DCC: preamble, address and instruction bytes and their exclusive or, each byte after a start bit.
BitArray dccPacket(uint32_t address, uint32_t instruction) {
    static const BitArray preamble(std::string(14, '1'));
    static const BitArray zero(std::string("0"));
    static const BitArray one(std::string("1"));
    return (preamble && zero && field(address, 8) && zero && field(instruction, 8) && zero &&
            field(address ^ instruction, 8) && one)
        .reverse();
}

// mfx: address prefix and 7-bit address, a speed command with direction, CRC-8 over all of it.
BitArray mfxPacket(uint32_t address, uint32_t speed) {
    static const BitArray prefix(std::string("10"));
    static const BitArray command(std::string("001"));
    return (prefix && field(address, 7) && command && field(speed, 8)).appendCrc8().reverse();
}

template <BitArray (*build)(uint32_t, uint32_t)> void buildPackets(benchmark::State& state) {
    uint32_t n = 0;
    for (auto _ : state) {
        BitArray packet = build(n % 80 + 1, n % 128);
        benchmark::DoNotOptimize(packet.countNullBits());
        ++n;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.SetLabel(std::to_string(build(1, 1).length()) + " bits");
}

void motorola(benchmark::State& state) {
    buildPackets<motorolaPacket>(state);
}
void dcc(benchmark::State& state) {
    buildPackets<dccPacket>(state);
}
void mfx(benchmark::State& state) {
    buildPackets<mfxPacket>(state);
}

BENCHMARK(motorola);
BENCHMARK(dcc);
BENCHMARK(mfx);

} // namespace

BENCHMARK_MAIN();
