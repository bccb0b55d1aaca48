#pragma once

#include "zelsuite/common/RepositoryData.h"

// The locomotive programmer's last applied choice of a digital system.
class LocoProgrammerData : public RepositoryData {
public:
    LocoProgrammerData(int track, int protocol, int decoderAddress);
    ~LocoProgrammerData() override;

    int trackIndex;
    int protocolIndex;
    int address;
};
