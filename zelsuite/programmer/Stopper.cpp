#include "zelsuite/programmer/Stopper.h"

Stopper::Stopper(QProgressDialog* dialog, vorn::Pointer<zel_client::FunctionGroupProgram> group)
    : ProgramJob(dialog, group) {}

Stopper::~Stopper() = default;

void Stopper::execute() {
    group->clearProgramMode();
}
