#include "zelsuite/feedback/FeedbackMonitorData.h"

const char FeedbackMonitorData::recordName[] = "FeedbackMonitorData";

FeedbackMonitorData::FeedbackMonitorData(int busIndex, int rangeIndex)
    : busIndex(busIndex), rangeIndex(rangeIndex) {}

FeedbackMonitorData::~FeedbackMonitorData() = default;
