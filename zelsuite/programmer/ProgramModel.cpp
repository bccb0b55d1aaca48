#include "zelsuite/programmer/ProgramModel.h"

ProgramModel::ProgramModel() : registration(this) {}

ProgramModel::~ProgramModel() = default;

void ProgramModel::attach(vorn::Pointer<zel_client::FunctionGroupProgram> group) {
    registration.attach(group);
}

void ProgramModel::notifyProgramShortCircuit(bool on) {
    emit shortCircuit(on);
}

void ProgramModel::notifyProgramModeChanged(vorn::Pointer<zel_client::ProgramMode> mode) {
    emit programModeChanged(static_cast<int>(mode->getMode()));
}

void ProgramModel::notifyFinderProgress(uint32_t uid) {
    emit finderProgress(uid);
}
