#include "zelservice/catalogues/ProgramProtocol.h"

#include <utility>

namespace {

struct ProgramProtocolRow {
    const char* id;
    ProtocolType type;
    unsigned int maxAddress;
    unsigned int maxFunctions;
    unsigned int maxCvRegister;
    unsigned int maxCvValue;
};

// Not in letter order: D, M, X is the order in which a programming track lists them.
const ProgramProtocolRow rows[] = {
    {"D", DCC, 16127, 29, 1024, 255},
    {"M", MOTOROLA, 80, 5, 80, 79},
    {"X", MFX, 16383, 16, 1024, 255},
};

} // namespace

ProgramProtocol::ProgramProtocol(std::string protocolId) : id(std::move(protocolId)) {
    const ProgramProtocolRow& row = findProtocolRow(rows, id);
    type = row.type;
    maxAddress = row.maxAddress;
    maxFunctions = row.maxFunctions;
    maxCvRegister = row.maxCvRegister;
    maxCvValue = row.maxCvValue;
}

vorn::Pointer<vorn::Pointer<ProgramProtocol>> ProgramProtocol::getAllProtocols() {
    return buildProtocolCatalogue<ProgramProtocol>(rows);
}
