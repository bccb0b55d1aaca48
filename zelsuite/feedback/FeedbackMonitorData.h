#pragma once

#include "zelsuite/common/RepositoryData.h"

// The feedback monitor's last applied choice for a digital system, kept under "FeedbackMonitorData".
class FeedbackMonitorData : public RepositoryData {
public:
    FeedbackMonitorData(int bus, int range);
    ~FeedbackMonitorData() override;

    // The entry of the bus list as the system listed it.
    int getBusIndex() const { return busIndex; }
    int getRangeIndex() const { return rangeIndex; }

    static const char recordName[];

private:
    int busIndex;
    int rangeIndex;
};
