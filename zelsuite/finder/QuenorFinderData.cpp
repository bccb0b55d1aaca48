/*
 * Holds the track index that the finder dialog saves and reloads.
 */
#include "zelsuite/finder/QuenorFinderData.h"

QuenorFinderData::QuenorFinderData(int track) : trackIndex(track) {}

QuenorFinderData::~QuenorFinderData() = default;
