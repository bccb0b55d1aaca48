/*
 * Holds one bus's id and address range, read from its description element when it is made, and
 * gives a display name for the three known line ids.
 */
#include "zel_client/model/FeedbackBus.h"

#include "vorn/text/DataConverter.h"
#include "zel_client/errors/ZelNls.h"
#include "zel_client/model/ZelXmlReader.h"

namespace zel_client {

// The defaults 1 and 0 form an empty range; a missing attribute throws out of the constructor, so
// no bus is left holding them.
FeedbackBus::FeedbackBus(vorn::Pointer<vorn::XmlElement> element) : minAddress(1), maxAddress(0) {
    parseFeedbackBus(element);
}

void FeedbackBus::parseFeedbackBus(vorn::Pointer<vorn::XmlElement> element) {
    id = ZelXmlReader::requireAttribute(element, "Bus");
    minAddress = vorn::DataConverter::toUnsignedInt(ZelXmlReader::requireAttribute(element, "MinAddress"));
    maxAddress = vorn::DataConverter::toUnsignedInt(ZelXmlReader::requireAttribute(element, "MaxAddress"));
}

std::string FeedbackBus::getId() {
    return id;
}

uint32_t FeedbackBus::getMinAddress() {
    return minAddress;
}

uint32_t FeedbackBus::getMaxAddress() {
    return maxAddress;
}

std::string FeedbackBus::getDescription() {
    if (id == "left") {
        return ZelNls::msg(ZelNls::LINE_LEFT);
    }
    if (id == "middle") {
        return ZelNls::msg(ZelNls::LINE_MIDDLE);
    }
    if (id == "right") {
        return ZelNls::msg(ZelNls::LINE_RIGHT);
    }
    return id;
}

} // namespace zel_client
