#include "zelservice/signal/Gad.h"

Gad::Gad(vorn::Pointer<DecoderProtocol> decoderProtocol, unsigned int decoderAddress,
         unsigned char outputPort, unsigned char portAction)
    : protocol(decoderProtocol), address(decoderAddress), port(outputPort), action(portAction) {}
