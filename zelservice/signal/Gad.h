#pragma once

#include <cstdint>

#include "vorn/core/Pointer.h"
#include "zelservice/catalogues/DecoderProtocol.h"

// One accessory command: an output of an accessory module switched on or off.
class Gad {
public:
    // address: the module (four accessory addresses share one); port: its output 0 to 7; action: 1 on, 0 off.
    Gad(vorn::Pointer<DecoderProtocol> protocol, unsigned int address, unsigned char port,
        unsigned char action);

    vorn::Pointer<DecoderProtocol> getProtocol() const { return protocol; }
    unsigned int getAddress() const { return address; }
    unsigned char getPort() const { return port; }
    unsigned char getAction() const { return action; }

private:
    vorn::Pointer<DecoderProtocol> protocol;
    uint32_t address;
    uint8_t port;
    uint8_t action;
};
