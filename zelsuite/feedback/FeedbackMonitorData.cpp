/*
 * A plain record of a bus index and a range index, stored in a repository under recordName.
 */
#include "zelsuite/feedback/FeedbackMonitorData.h"

const char FeedbackMonitorData::recordName[] = "FeedbackMonitorData";

FeedbackMonitorData::FeedbackMonitorData(int bus, int range) : busIndex(bus), rangeIndex(range) {}

FeedbackMonitorData::~FeedbackMonitorData() = default;
