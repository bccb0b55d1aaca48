/*
 * Builds accessory decoder protocols from a fixed table. The constructor copies the fields of the
 * row whose id matches, and getAllProtocols hands the same table to buildProtocolCatalogue, which
 * makes one object per row.
 */
#include "zelservice/catalogues/DecoderProtocol.h"

#include <utility>

namespace {

struct DecoderProtocolRow {
    const char* id;
    ProtocolType type;
    unsigned int maxAddress;
    unsigned char maxPort;
};

// There is no mfx accessory protocol.
const DecoderProtocolRow rows[] = {
    {"M", MOTOROLA, 320, 1},
    {"D", DCC, 2048, 1},
};

} // namespace

DecoderProtocol::DecoderProtocol(std::string protocolId) : id(std::move(protocolId)) {
    const DecoderProtocolRow& row = findProtocolRow(rows, id);
    type = row.type;
    maxAddress = row.maxAddress;
    maxPort = row.maxPort;
}

vorn::Pointer<vorn::Pointer<DecoderProtocol>> DecoderProtocol::getAllProtocols() {
    return buildProtocolCatalogue<DecoderProtocol>(rows);
}
