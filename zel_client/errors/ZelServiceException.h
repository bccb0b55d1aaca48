#pragma once

#include <cstdint>
#include <string>

#include "vorn/core/Pointer.h"
#include "vorn/xml/XmlElement.h"
#include "zel_client/errors/ClientException.h"
#include "zel_client/errors/ZelMessage.h"

namespace zel_client {

// The service answered a request with Errors set: "Zel-service reports: " and the service's text, in
// the client catalogue's language at the time the text is asked for.
class ZelServiceException : public vorn::ClientException {
public:
    // Reads the error answer. An answer without System or Message throws the reading's
    // ZelXmlAttributeMissingException or ZelXmlElementMissingException instead, so that the caller
    // gets that in place of this exception.
    explicit ZelServiceException(vorn::Pointer<vorn::XmlElement> reply);
    ~ZelServiceException() override;

    std::string getMessage() const override;

    // The answer's Message: the service's message number and text.
    vorn::Pointer<ZelMessage> getZelMessage() const;
    // The answer's System attribute.
    unsigned int getSystemId() const;

protected:
    void parseResponse(vorn::Pointer<vorn::XmlElement> reply);

private:
    vorn::Pointer<ZelMessage> message;
    uint32_t systemId;
    std::string text;
};

} // namespace zel_client
