/*
 * A repository record holding a protocol list index and a locomotive address.
 */
#include "zelsuite/traincontrol/TrainControlData.h"

const char TrainControlData::recordName[] = "TrainControlData";

TrainControlData::TrainControlData(int protocol, int locoAddress)
    : protocolIndex(protocol), address(locoAddress) {}

TrainControlData::~TrainControlData() = default;
