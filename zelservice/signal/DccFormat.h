#pragma once

#include <cstdint>

#include "vorn/core/Pointer.h"
#include "vorn/log/Logger.h"
#include "vorn/text/BitArray.h"
#include "zelservice/signal/DigitalFormat.h"
#include "zelservice/vocabulary/ConfigDccFormat.h"

// The DCC track format: locomotives D0 to D4 (14, 28 or 126 speed steps, short or long address), basic
// accessory decoders, and CV writes in operations mode while programming.
//
// Locomotive packets carry their own kind in the FIFO (speed and direction, then one kind per function
// group), so that a newer packet only ever takes the place of a waiting one that says the same thing.
class DccFormat : public DigitalFormat {
public:
    // Packet kinds of a locomotive's state packets.
    enum PacketKind : uint8_t {
        SPEED_PACKET = 0,
        GROUP_1 = 1,
        GROUP_2 = 2,
        GROUP_3 = 3,
        GROUP_4 = 4,
        GROUP_5 = 5
    };

    // The highest accessory module: 511 in the address fields is every accessory decoder at once.
    static constexpr unsigned int MAX_MODULE = 510;

    // config must outlive the format.
    DccFormat(SignalManager& manager, vorn::Pointer<ConfigDccFormat> config);
    ~DccFormat() override;

    // The speed packet, then each function group that the state carries and that differs from previous
    // (all of them without previous); count 1 to 6.
    vorn::Pointer<FifoElement> createFiFoElements(Gld& state, vorn::Pointer<Gld> previous,
                                                  unsigned char& count) override;
    // One packet, sent twice. ZelException 25 for a module above MAX_MODULE.
    vorn::Pointer<FifoElement> createFiFoElements(Gad& command, unsigned char& count) override;
    // The speed packet and one function group chosen by counter, so the groups take turns; without
    // functions the speed packet twice. count is always 2.
    vorn::Pointer<FifoElement> handleRefresh(Gld& state, unsigned char& count, uint32_t counter) override;
    // Programming runs on the powered track: power off, cycle cleared, power on again.
    void startProgramMode(unsigned int address, SignalManager::ProgramModeEnum mode) override;
    // Waits until the FIFO holds at most 4 packets (ZelException 40 when it does not drain, see
    // SignalManager::waitForFifoBelow), then queues one write to the programming address, sent six times.
    // A write of CV 1 moves the programming address to the new value.
    void writeCvRegister(unsigned int cv, unsigned int value) override;

    // The base's element marked as a DCC packet; the odd-zeros mark stays.
    FifoElement createFiFoElement(Gld& state, const vorn::BitArray& bits) override;
    using DigitalFormat::createFiFoElement;
    // The accessory packet as an element sent twice, flags exactly BITSTREAM_DCC.
    FifoElement createFiFoElement(Gad& command);

    // The n bytes framed for the track, index 0 first on the track: 14 preamble ones, a 0 before every
    // byte, the bytes, their XOR, the end bit 1 and one more 0. 9n + 25 bits.
    static vorn::BitArray createBitArray(const unsigned char* bytes, unsigned int n);
    // Empty for a protocol version outside 0 to 4.
    static vorn::BitArray createBitArrayGldSpeedDirection(Gld& state);
    // Groups 1 (F0-F4), 2 (F5-F8), 3 (F9-F12); any other group the bare instruction 0x80.
    static vorn::BitArray createBitArrayGldFunctionGroup(Gld& state, unsigned char group);
    // Groups 4 (F13-F20) and 5 (F21-F28); any other group the address and a byte 0.
    static vorn::BitArray createBitArrayGldFunctionGroupEx(Gld& state, unsigned char group);
    // ZelException 25 for a module above MAX_MODULE: 511 would reach every decoder, 512 on module 0.
    vorn::BitArray createBitArray(Gad& command);
    // Short address below 127, long address from 127 on.
    static vorn::BitArray createBitArrayCvWrite(unsigned int address, unsigned int cv, unsigned int value);
    // 14 and 28 steps: the low 5 bits and the direction of the speed instruction 01DCSSSS.
    static unsigned char createSpeedByte(Gld& state);
    // 126 steps: direction in bit 7, the speed value below (0 stop, 1 emergency stop, step + 1).
    static unsigned char createSpeedAdvancedByte(Gld& state);

private:
    // Appends the locomotive's address in the form its protocol uses; returns the bytes written.
    static unsigned int putLocoAddress(Gld& state, unsigned char* bytes);
    static unsigned int putLongAddress(unsigned int address, unsigned char* bytes);
    FifoElement stateElement(Gld& state, const vorn::BitArray& bits, uint8_t kind);
    // The packet that refreshes or changes a function group: 1 to 3 with the plain builder, 4 and 5 with
    // the extended one.
    static vorn::BitArray functionPacket(Gld& state, unsigned char group);

    static vorn::Logger logger;

    vorn::Pointer<ConfigDccFormat> config;
};
