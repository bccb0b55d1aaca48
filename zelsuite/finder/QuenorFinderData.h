#pragma once

#include "zelsuite/common/RepositoryData.h"

// The decoder finder's last applied track of a digital system.
class QuenorFinderData : public RepositoryData {
public:
    explicit QuenorFinderData(int track);
    ~QuenorFinderData() override;

    int trackIndex;
};
