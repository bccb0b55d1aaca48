#include "zelsuite/traincontrol/TrainControlData.h"

const char TrainControlData::recordName[] = "TrainControlData";

TrainControlData::TrainControlData(int protocolIndex, int address)
    : protocolIndex(protocolIndex), address(address) {}

TrainControlData::~TrainControlData() = default;
