#pragma once

#include <cstdint>

#include "vorn/core/Pointer.h"
#include "vorn/text/BitArray.h"
#include "zelservice/catalogues/ProtocolType.h"
#include "zelservice/signal/BitStream.h"
#include "zelservice/signal/FifoElement.h"
#include "zelservice/signal/Gad.h"
#include "zelservice/signal/Gld.h"
#include "zelservice/signal/SignalManager.h"
#include "zelservice/vocabulary/ConfigProtocols.h"

// Base of the track formats: turns locomotive states and accessory commands into packets for the signal
// manager that made it, and gives the programming defaults. A format writes no field after construction.
class DigitalFormat {
public:
    explicit DigitalFormat(SignalManager& manager);
    virtual ~DigitalFormat();
    DigitalFormat(const DigitalFormat&) = delete;
    DigitalFormat& operator=(const DigitalFormat&) = delete;

    // The three packet operations return an array whose first count elements are filled (null with count
    // 0); the manager queues those in order.

    // A new or changed state; previous is what the refresh cycle held for the locomotive before, or null.
    virtual vorn::Pointer<FifoElement> createFiFoElements(Gld& state, vorn::Pointer<Gld> previous,
                                                          unsigned char& count) = 0;
    virtual vorn::Pointer<FifoElement> createFiFoElements(Gad& command, unsigned char& count) = 0;
    // One refresh step; counter is the number of completed passes of the cycle, to rotate packets by.
    virtual vorn::Pointer<FifoElement> handleRefresh(Gld& state, unsigned char& count, uint32_t counter) = 0;

    // Track power off if it is on, and the refresh cycle cleared.
    virtual void startProgramMode(unsigned int address, SignalManager::ProgramModeEnum mode);
    // Track power off if it is on.
    virtual void endProgramMode();
    // Nothing: a format without CV programming.
    virtual void writeCvRegister(unsigned int cv, unsigned int value);

    // A state packet of the locomotive: its address and protocol type, sent once.
    virtual FifoElement createFiFoElement(Gld& state, const vorn::BitArray& bits);
    // An accessory packet: the module address and protocol type, sent twice.
    virtual FifoElement createFiFoElement(Gad& command, const vorn::BitArray& bits);

    // Index 0 of the array is the first bit on the track. Sets bitCount and the bits the array covers,
    // leaves the others, and sets flags to BITSTREAM_ODD_ZEROS or 0. An array longer than a packet holds
    // is refused with IndexOutOfBoundsException and out stays unchanged: a cut packet would be a wrong one.
    static void bitarrayToBitStream(vorn::BitArray bits, BITSTREAM& out);

    // The format for a protocol type, with its settings from config; null for a type without an encoder.
    // config must outlive the format.
    static vorn::Pointer<DigitalFormat>
    createDigitalFormat(SignalManager& manager, vorn::Pointer<ConfigProtocols> config, ProtocolType type);

protected:
    SignalManager& manager;
};
