/*
 * Keeps the two indexes as given, unchecked; the dialog's loadData checks them against its lists
 * before use.
 */
#include "zelsuite/keyboard/KeyboardData.h"

const char KeyboardData::recordName[] = "KeyboardData";

KeyboardData::KeyboardData(int protocol, int range) : protocolIndex(protocol), rangeIndex(range) {}

KeyboardData::~KeyboardData() = default;
