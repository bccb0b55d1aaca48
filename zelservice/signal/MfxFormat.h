#pragma once

#include <cstdint>

#include "vorn/core/Pointer.h"
#include "vorn/log/Logger.h"
#include "vorn/text/BitArray.h"
#include "zelservice/signal/DigitalFormat.h"
#include "zelservice/vocabulary/ConfigMfxFormat.h"

// The mfx track format: locomotive X0 packets, the station beacon, the beacons that open programming mode
// and the address assignment of the decoder finder. There are no mfx accessories.
//
// Packets are built in text order (the first bit on the track is the highest index) and handed to the
// station as they are, so the station receives an mfx packet last bit first.
class MfxFormat : public DigitalFormat {
public:
    // A packet with speed carries the whole state; one without speed only the functions, so a newer
    // full packet must not be taken for one without speed or the other way round.
    enum PacketKind : uint8_t { FULL_STATE = 0, FUNCTIONS_ONLY = 1 };

    // Function states the function field holds at most.
    static constexpr uint16_t MAX_FUNCTIONS = 16;

    // config must outlive the format.
    MfxFormat(SignalManager& manager, vorn::Pointer<ConfigMfxFormat> config);
    ~MfxFormat() override;

    // Without previous the full state; with it the state without speed when speed and direction are
    // unchanged, and for a toggle impulse an emergency stop first. count 1 or 2.
    vorn::Pointer<FifoElement> createFiFoElements(Gld& state, vorn::Pointer<Gld> previous,
                                                  unsigned char& count) override;
    // Null and count 0: there are no mfx accessories.
    vorn::Pointer<FifoElement> createFiFoElements(Gad& command, unsigned char& count) override;
    // The full state, or the station beacon for the beacon placeholder of the cycle. count 1.
    vorn::Pointer<FifoElement> handleRefresh(Gld& state, unsigned char& count, uint32_t counter) override;
    // Power off and cycle cleared, 16 beacons with the counter one up and 16 with the counter, power on.
    void startProgramMode(unsigned int address, SignalManager::ProgramModeEnum mode) override;
    // Power off, then 200 ms for the decoders to settle.
    void endProgramMode() override;

    // The base's element marked as mfx.
    FifoElement createFiFoElement(Gld& state, const vorn::BitArray& bits) override;
    using DigitalFormat::createFiFoElement;
    // An mfx element of no locomotive: address 0, sent once.
    FifoElement createFiFoElement(const vorn::BitArray& bits);

    // Assigns address to the decoder with the mfx id uid and, for a function below 16, switches that
    // function alone on at the new address (8 packets) so that the locomotive shows itself. Waits first
    // until fewer than 10 packets are queued (ZelException 40 when they do not drain).
    void setQuenorFinder(uint32_t uid, unsigned int address, vorn::Pointer<unsigned int> function);

    // 10 and 7 bits up to 127, 110 and 9 bits up to 511, 1110 and 11 bits up to 2047, else 1111 and the low
    // 14 bits.
    static vorn::BitArray createDecoderAddress(unsigned int address);
    // A 0 after every eight 1s in a row, also at the very end.
    static vorn::BitArray stuffing(vorn::BitArray packet);
    static vorn::BitArray createPING(uint32_t uid);
    static vorn::BitArray createNADR(uint32_t uid, unsigned int address);
    // With the configured CentralId.
    vorn::BitArray createBAKE(unsigned int counter);
    static vorn::BitArray createVERIFY(unsigned int address);
    static vorn::BitArray createSPEED_FKT(Gld& state, bool withSpeed);

private:
    // value's low width bits, most significant first in text order.
    static vorn::BitArray field(uint32_t value, unsigned char width);
    // The CRC appended, then stuffed.
    static vorn::BitArray finish(const vorn::BitArray& fields);
    FifoElement stateElement(Gld& state, const vorn::BitArray& bits, uint8_t kind);
    void pushTimes(const FifoElement& element, int times);

    static vorn::Logger logger;

    // The re-registration counter of the beacons; no operation changes it.
    uint32_t bakeCounter;
    vorn::Pointer<ConfigMfxFormat> config;
};
