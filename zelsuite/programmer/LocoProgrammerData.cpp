#include "zelsuite/programmer/LocoProgrammerData.h"

LocoProgrammerData::LocoProgrammerData(int track, int protocol, int decoderAddress)
    : trackIndex(track), protocolIndex(protocol), address(decoderAddress) {}

LocoProgrammerData::~LocoProgrammerData() = default;
