#include "zelsuite/programmer/ProgramJob.h"

ProgramJob::ProgramJob(QProgressDialog* dialog, vorn::Pointer<zel_client::FunctionGroupProgram> programGroup)
    : BusyJob(dialog), group(programGroup) {}

ProgramJob::~ProgramJob() = default;
