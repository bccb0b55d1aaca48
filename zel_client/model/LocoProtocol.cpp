/*
 * Builds a locomotive protocol from its element once and answers its limits from fields that stay
 * fixed afterwards. Only the default flag is written later, by the protocol table when its element
 * names this id. The description maps the id's two-character prefix through a fixed table to
 * catalogue text.
 */
#include "zel_client/model/LocoProtocol.h"

#include "vorn/text/DataConverter.h"
#include "zel_client/errors/ZelNls.h"
#include "zel_client/model/ZelXmlReader.h"

namespace zel_client {

namespace {

// One row of the prefix table: the two leading characters of an id and the catalogue message that
// describes them.
struct DescriptionRow {
    const char* prefix;
    unsigned int message;
};

const DescriptionRow descriptions[] = {
    {"M1", ZelNls::PROTOCOL_M1}, {"M2", ZelNls::PROTOCOL_M2}, {"M3", ZelNls::PROTOCOL_M3},
    {"M4", ZelNls::PROTOCOL_M4}, {"M5", ZelNls::PROTOCOL_M5}, {"D0", ZelNls::PROTOCOL_D0},
    {"D1", ZelNls::PROTOCOL_D1}, {"D2", ZelNls::PROTOCOL_D2}, {"D3", ZelNls::PROTOCOL_D3},
    {"D4", ZelNls::PROTOCOL_D4}, {"X0", ZelNls::PROTOCOL_X0},
};

} // namespace

LocoProtocol::LocoProtocol(vorn::Pointer<vorn::XmlElement> element)
    : maxAddress(0), maxSpeedStep(0), maxFunctions(0), absoluteDirection(false), defaultFlag(false) {
    id = element->getFirstValue();
    // Each requireAttribute throws before the next attribute is looked at, so this order decides
    // which missing attribute is reported.
    maxAddress = vorn::DataConverter::toUnsignedInt(ZelXmlReader::requireAttribute(element, "MaxAddress"));
    maxSpeedStep =
        vorn::DataConverter::toUnsignedInt(ZelXmlReader::requireAttribute(element, "MaxSpeedStep"));
    maxFunctions = vorn::DataConverter::toUnsignedInt(ZelXmlReader::requireAttribute(element, "Functions"));
    absoluteDirection =
        vorn::DataConverter::toBool(ZelXmlReader::requireAttribute(element, "AbsoluteDirection"));
}

LocoProtocol::~LocoProtocol() = default;

std::string LocoProtocol::getId() {
    return id;
}

uint32_t LocoProtocol::getMaxAddress() {
    return maxAddress;
}

std::string LocoProtocol::getDescription() {
    // An id of fewer than two characters, such as "M", cannot match a row and is returned as it
    // is.
    if (id.size() >= 2) {
        const std::string prefix = id.substr(0, 2);
        // Linear walk of the eleven rows; the first match wins, so "M3x" gives the text of M3.
        for (const DescriptionRow& row : descriptions) {
            if (prefix == row.prefix) {
                return ZelNls::msg(row.message);
            }
        }
    }
    return id;
}

bool LocoProtocol::isDefault() {
    return defaultFlag;
}

uint32_t LocoProtocol::getMaxSpeedStep() {
    return maxSpeedStep;
}

uint32_t LocoProtocol::getMaxFunctions() {
    return maxFunctions;
}

bool LocoProtocol::isAbsoluteDirection() {
    return absoluteDirection;
}

// Atomic, so a reader on another thread sees the value the table set.
void LocoProtocol::setDefault(bool isDefault) {
    defaultFlag = isDefault;
}

} // namespace zel_client
