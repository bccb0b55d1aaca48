#pragma once

#include <cstdint>

#include "zelsuite/programmer/ProgramJob.h"

// The decoder finder's scan over a range of decoder ids, on a thread of its own behind a busy dialog
// that the user may stop; each answered id reaches the group's listeners on this thread.
class Scanner : public ProgramJob {
public:
    Scanner(QProgressDialog* dialog, vorn::Pointer<zel_client::FunctionGroupProgram> programGroup,
            int decoderAddress, int scanFunction, uint32_t first, uint32_t last);
    ~Scanner() override;

protected:
    void execute() override;

private:
    int address;
    int function;
    uint32_t firstUid;
    uint32_t lastUid;
};
