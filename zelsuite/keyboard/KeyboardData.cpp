#include "zelsuite/keyboard/KeyboardData.h"

const char KeyboardData::recordName[] = "KeyboardData";

KeyboardData::KeyboardData(int protocolIndex, int rangeIndex)
    : protocolIndex(protocolIndex), rangeIndex(rangeIndex) {}

KeyboardData::~KeyboardData() = default;
