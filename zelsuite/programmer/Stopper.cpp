#include "zelsuite/programmer/Stopper.h"

Stopper::Stopper(QProgressDialog* dialog, vorn::Pointer<zel_client::FunctionGroupProgram> programGroup)
    : ProgramJob(dialog, programGroup) {}

Stopper::~Stopper() = default;

void Stopper::execute() {
    group->clearProgramMode();
}
