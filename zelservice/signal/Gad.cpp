#include "zelservice/signal/Gad.h"

Gad::Gad(vorn::Pointer<DecoderProtocol> protocol, unsigned int address, unsigned char port,
         unsigned char action)
    : protocol(protocol), address(address), port(port), action(action) {}
