/*
 * Turns a service error answer into an exception. The constructor reads the System attribute and
 * the Message element, keeping the parsed message and a copy of its text. getMessage wraps that
 * text in the catalogue's service-reports message each time it is called.
 */
#include "zel_client/errors/ZelServiceException.h"

#include "vorn/text/DataConverter.h"
#include "vorn/xml/XmlAttribute.h"
#include "zel_client/errors/ZelNls.h"
#include "zel_client/errors/ZelXmlAttributeMissingException.h"
#include "zel_client/errors/ZelXmlElementMissingException.h"

namespace zel_client {

// systemId has a defined value even when parseResponse throws before reading System.
ZelServiceException::ZelServiceException(vorn::Pointer<vorn::XmlElement> reply) : systemId(0) {
    parseResponse(reply);
}

ZelServiceException::~ZelServiceException() = default;

void ZelServiceException::parseResponse(vorn::Pointer<vorn::XmlElement> reply) {
    vorn::Pointer<vorn::XmlAttribute> system = reply->getAttribute("System");
    if (system.isNull()) {
        throw ZelXmlAttributeMissingException("System");
    }
    // System is read before Message, so an answer lacking both reports the missing System
    // attribute.
    systemId = vorn::DataConverter::toUnsignedInt(system->getValue());
    vorn::Pointer<vorn::XmlElement> element = reply->getElement("Message");
    if (element.isNull()) {
        throw ZelXmlElementMissingException("Message");
    }
    // The parsed ZelMessage is kept whole for getZelMessage, while its text is also copied for
    // getMessage.
    message = vorn::DynamicPointer<ZelMessage>(new ZelMessage(element));
    text = message->getMessageText();
}

std::string ZelServiceException::getMessage() const {
    return ZelNls::msg(ZelNls::SERVICE_REPORTS, text.c_str());
}

vorn::Pointer<ZelMessage> ZelServiceException::getZelMessage() const {
    return message;
}

unsigned int ZelServiceException::getSystemId() const {
    return systemId;
}

} // namespace zel_client
