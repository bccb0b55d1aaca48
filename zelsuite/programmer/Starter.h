#pragma once

#include <string>

#include "zel_client/model/ProgramMode.h"
#include "zelsuite/programmer/ProgramJob.h"

// Switches a programming mode on.
class Starter : public ProgramJob {
public:
    Starter(QProgressDialog* dialog, vorn::Pointer<zel_client::FunctionGroupProgram> programGroup,
            unsigned int track, std::string protocol, unsigned int decoderAddress,
            zel_client::ProgramMode::ProgramModeEnum programMode);
    ~Starter() override;

protected:
    void execute() override;

private:
    unsigned int trackId;
    std::string protocolId;
    unsigned int address;
    zel_client::ProgramMode::ProgramModeEnum mode;
};
