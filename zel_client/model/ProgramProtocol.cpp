/*
 * Reads a programming protocol's id and limits from its element once, then answers them unchanged;
 * only the default flag is written later. Its description is chosen by the id's first letter
 * alone.
 */
#include "zel_client/model/ProgramProtocol.h"

#include "vorn/text/DataConverter.h"
#include "zel_client/model/ZelXmlReader.h"

namespace zel_client {

ProgramProtocol::ProgramProtocol(vorn::Pointer<vorn::XmlElement> element) {
    id = element->getFirstValue();
    maxAddress = vorn::DataConverter::toUnsignedInt(ZelXmlReader::requireAttribute(element, "MaxAddress"));
    maxCvRegister =
        vorn::DataConverter::toUnsignedInt(ZelXmlReader::requireAttribute(element, "MaxCvRegister"));
    maxCvValue = vorn::DataConverter::toUnsignedInt(ZelXmlReader::requireAttribute(element, "MaxCvValue"));
    readSupported = vorn::DataConverter::toBool(ZelXmlReader::requireAttribute(element, "ReadSupported"));
}

ProgramProtocol::~ProgramProtocol() = default;

std::string ProgramProtocol::getId() {
    return id;
}

uint32_t ProgramProtocol::getMaxAddress() {
    return maxAddress;
}

std::string ProgramProtocol::getDescription() {
    // An empty id has no first letter to switch on, so it is returned as it is.
    if (id.empty()) {
        return id;
    }
    // Only the first character counts: "D3" and "Dx" both give "DCC", while a lower-case "d" falls
    // to the default and returns the id.
    switch (id[0]) {
    case 'M':
        return "MM";
    case 'D':
        return "DCC";
    case 'X':
        return "Quenor";
    default:
        return id;
    }
}

bool ProgramProtocol::isDefault() {
    return defaultFlag;
}

unsigned int ProgramProtocol::getMaxCvRegister() {
    return maxCvRegister;
}

unsigned int ProgramProtocol::getMaxCvValue() {
    return maxCvValue;
}

bool ProgramProtocol::isReadSupported() {
    return readSupported;
}

void ProgramProtocol::setDefault(bool on) {
    defaultFlag = on;
}

} // namespace zel_client
