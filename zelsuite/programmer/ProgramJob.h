#pragma once

#include "vorn/core/Pointer.h"
#include "zel_client/model/FunctionGroupProgram.h"
#include "zelsuite/common/BusyJob.h"

// A request to a programming group made for the user (see BusyJob).
class ProgramJob : public BusyJob {
public:
    // dialog: a BusyDialog, null when the job runs on the GUI thread.
    ProgramJob(QProgressDialog* dialog, vorn::Pointer<zel_client::FunctionGroupProgram> programGroup);
    ~ProgramJob() override;

protected:
    vorn::Pointer<zel_client::FunctionGroupProgram> group;
};
