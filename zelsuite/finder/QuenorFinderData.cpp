#include "zelsuite/finder/QuenorFinderData.h"

QuenorFinderData::QuenorFinderData(int trackIndex) : trackIndex(trackIndex) {}

QuenorFinderData::~QuenorFinderData() = default;
