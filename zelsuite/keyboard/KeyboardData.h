#pragma once

#include "zelsuite/common/RepositoryData.h"

// The keyboard dialog's last applied choice for a digital system, kept under "KeyboardData".
class KeyboardData : public RepositoryData {
public:
    KeyboardData(int protocol, int range);
    ~KeyboardData() override;

    // The entry of the protocol list as the system listed it.
    int getProtocolIndex() const { return protocolIndex; }
    int getRangeIndex() const { return rangeIndex; }

    static const char recordName[];

private:
    int protocolIndex;
    int rangeIndex;
};
