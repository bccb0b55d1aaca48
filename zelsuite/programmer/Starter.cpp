#include "zelsuite/programmer/Starter.h"

#include <utility>

Starter::Starter(QProgressDialog* dialog, vorn::Pointer<zel_client::FunctionGroupProgram> programGroup,
                 unsigned int track, std::string protocol, unsigned int decoderAddress,
                 zel_client::ProgramMode::ProgramModeEnum programMode)
    : ProgramJob(dialog, programGroup), trackId(track), protocolId(std::move(protocol)),
      address(decoderAddress), mode(programMode) {}

Starter::~Starter() = default;

void Starter::execute() {
    group->setProgramMode(trackId, protocolId, address, mode);
}
