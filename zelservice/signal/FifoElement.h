#pragma once

#include <cstdint>

#include "zelservice/catalogues/ProtocolType.h"
#include "zelservice/signal/BitStream.h"

// One encoded track packet waiting to be sent. Copied by value into and out of the signal FIFO.
class FifoElement {
public:
    // Everything 0 and an all-zero bit stream, so that bits a builder does not write go out as 0.
    FifoElement();
    FifoElement(const FifoElement& other) = default;
    FifoElement& operator=(const FifoElement& other) = default;
    virtual ~FifoElement();

    // The locomotive or accessory module the packet is for; 0 for packets of no locomotive.
    uint32_t address;
    ProtocolType protocolType;
    // The function a Motorola locomotive word carries; carried with the packet, never sent.
    uint8_t functionIndex;
    // How often the packet goes out again after its first sending.
    uint8_t repeatCount;
    BITSTREAM bitStream;
    // A locomotive's state packet: while it waits, the packets of the same locomotive and kind (protocol
    // type, address, functionIndex, packetKind) of a later push take its place. The locomotive builder sets
    // it; accessory, CV-write, programming and finder packets never have it, and the signal manager clears
    // it on refresh packets.
    bool replaceable;
    // A format that sends several kinds of state packet for one locomotive (speed, function groups...)
    // gives each kind its own value, so that a newer packet replaces only its own kind.
    uint8_t packetKind;
    // A packet of the refresh cycle, set by the signal manager: it repeats what the track carries, so
    // nothing waits for it to go out.
    bool refresh;
    // A packet of an accessory command, set by the signal manager: `address` is the module,
    // accessoryPort the output within it (0 to 7) and accessoryOn whether the command switches that
    // output on. While it waits, a later command for the same output may take its place (SignalFifo).
    bool accessory;
    uint8_t accessoryPort;
    bool accessoryOn;

    // A word of a direction toggle impulse, set by the Motorola format. The toggle words of one push for
    // one locomotive are one impulse: a pair, since a decoder takes a word only when it sees it twice in a
    // row. A direction toggle flips the direction of an M1 decoder, so while no word of it has gone out
    // the next one for the same locomotive cancels it (SignalFifo). A programming procedure's toggle is a
    // signal the decoder waits for and is never dropped.
    enum Toggle : uint8_t { NO_TOGGLE = 0, DIRECTION_TOGGLE = 1, PROGRAMMING_TOGGLE = 2 };
    Toggle toggle;
};
