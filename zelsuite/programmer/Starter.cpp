#include "zelsuite/programmer/Starter.h"

#include <utility>

Starter::Starter(QProgressDialog* dialog, vorn::Pointer<zel_client::FunctionGroupProgram> group,
                 unsigned int trackId, std::string protocolId, unsigned int address,
                 zel_client::ProgramMode::ProgramModeEnum mode)
    : ProgramJob(dialog, group), trackId(trackId), protocolId(std::move(protocolId)), address(address),
      mode(mode) {}

Starter::~Starter() = default;

void Starter::execute() {
    group->setProgramMode(trackId, protocolId, address, mode);
}
