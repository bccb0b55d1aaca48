#pragma once

#include <string>

#include "zel_client/model/ProgramMode.h"
#include "zelsuite/programmer/ProgramJob.h"

// Writes a CV register of the decoder in programming mode and logs it.
class Writer : public ProgramJob {
public:
    Writer(QProgressDialog* dialog, vorn::Pointer<zel_client::FunctionGroupProgram> programGroup,
           unsigned int cvNumber, unsigned int cvValue);
    ~Writer() override;

protected:
    void execute() override;

private:
    unsigned int cv;
    unsigned int value;
};
