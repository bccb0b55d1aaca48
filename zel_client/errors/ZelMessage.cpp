/*
 * Reads a service error Message element: its first text value becomes the message text, and its
 * required Id attribute becomes the number.
 */
#include "zel_client/errors/ZelMessage.h"

#include "vorn/text/DataConverter.h"
#include "vorn/xml/XmlAttribute.h"
#include "zel_client/errors/ZelXmlAttributeMissingException.h"

namespace zel_client {

ZelMessage::ZelMessage(vorn::Pointer<vorn::XmlElement> element) : messageId(0) {
    messageText = element->getFirstValue();
    vorn::Pointer<vorn::XmlAttribute> id = element->getAttribute("Id");
    // The text has already been read when a missing Id throws, but the partly built object is then
    // discarded.
    if (id.isNull()) {
        throw ZelXmlAttributeMissingException("Id");
    }
    messageId = vorn::DataConverter::toUnsignedInt(id->getValue());
}

unsigned int ZelMessage::getMessageId() const {
    return messageId;
}

std::string ZelMessage::getMessageText() const {
    return messageText;
}

} // namespace zel_client
