#include "zelsuite/programmer/LocoProgrammerData.h"

LocoProgrammerData::LocoProgrammerData(int trackIndex, int protocolIndex, int address)
    : trackIndex(trackIndex), protocolIndex(protocolIndex), address(address) {}

LocoProgrammerData::~LocoProgrammerData() = default;
