#pragma once

#include "zelsuite/common/RepositoryData.h"

// The train control dialog's last applied choice for a digital system, kept under "TrainControlData".
class TrainControlData : public RepositoryData {
public:
    TrainControlData(int protocol, int locoAddress);
    ~TrainControlData() override;

    // The entry of the protocol list as the system listed it.
    int getProtocolIndex() const { return protocolIndex; }
    int getAddress() const { return address; }

    static const char recordName[];

private:
    int protocolIndex;
    int address;
};
