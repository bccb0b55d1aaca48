/*
 * Builds locomotive protocols from a fixed table of ids and limits. The constructor finds the row
 * whose id matches with findProtocolRow and copies each field. getAllProtocols builds objects from
 * the same table through buildProtocolCatalogue, keeping the table's order.
 */
#include "zelservice/catalogues/LocoProtocol.h"

#include <utility>

namespace {

struct LocoProtocolRow {
    const char* id;
    ProtocolType type;
    unsigned int version;
    unsigned int maxAddress;
    unsigned int maxSpeedStep;
    unsigned int maxFunctions;
    bool absoluteDirection;
};

// Catalogue order is part of the protocol description that clients see.
const LocoProtocolRow rows[] = {
    {"M1", MOTOROLA, 1, 80, 14, 1, false}, {"M2", MOTOROLA, 2, 80, 14, 5, true},
    {"M3", MOTOROLA, 3, 255, 28, 5, true}, {"M4", MOTOROLA, 4, 255, 14, 5, true},
    {"M5", MOTOROLA, 5, 80, 27, 5, true},  {"D0", DCC, 0, 127, 14, 29, true},
    {"D1", DCC, 1, 127, 28, 29, true},     {"D2", DCC, 2, 127, 126, 29, true},
    {"D3", DCC, 3, 16127, 28, 29, true},   {"D4", DCC, 4, 16127, 126, 29, true},
    {"X0", MFX, 0, 16383, 126, 16, true},
};

} // namespace

LocoProtocol::LocoProtocol(std::string protocolId) : id(std::move(protocolId)) {
    // The fields are copied one by one, so a new column in the row struct also needs a line here
    // and a member to receive it.
    const LocoProtocolRow& row = findProtocolRow(rows, id);
    type = row.type;
    version = row.version;
    maxAddress = row.maxAddress;
    maxSpeedStep = row.maxSpeedStep;
    maxFunctions = row.maxFunctions;
    absoluteDirection = row.absoluteDirection;
}

vorn::Pointer<vorn::Pointer<LocoProtocol>> LocoProtocol::getAllProtocols() {
    return buildProtocolCatalogue<LocoProtocol>(rows);
}
