#pragma once

#include <cstdint>
#include <string>

#include "vorn/core/Pointer.h"
#include "vorn/xml/XmlElement.h"

namespace zel_client {

// The Message element of an error answer: the service's message number (attribute Id, decimal, the
// service writes four digits) and its text.
class ZelMessage {
public:
    // ZelXmlAttributeMissingException without Id, vorn::DataConverterException for an Id that is no
    // number, vorn::NullPointerException for a null element. The element's name is not looked at.
    explicit ZelMessage(vorn::Pointer<vorn::XmlElement> element);

    unsigned int getMessageId() const;
    std::string getMessageText() const;

private:
    uint32_t messageId;
    std::string messageText;
};

} // namespace zel_client
