#include "zelsuite/common/PowerModel.h"

PowerModel::PowerModel() : registration(this) {}

PowerModel::~PowerModel() = default;

void PowerModel::attach(vorn::Pointer<zel_client::FunctionGroupPower> group) {
    registration.attach(group);
}

void PowerModel::notifyPowerChanged(bool on) {
    emit powerChanged(on);
}

void PowerModel::notifyShortCircuit(bool on) {
    emit shortCircuit(on);
}
