#pragma once

#include <string>

#include "zel_client/model/ProgramMode.h"
#include "zelsuite/programmer/ProgramJob.h"

// Switches the programming mode off.
class Stopper : public ProgramJob {
public:
    Stopper(QProgressDialog* dialog, vorn::Pointer<zel_client::FunctionGroupProgram> programGroup);
    ~Stopper() override;

protected:
    void execute() override;
};
