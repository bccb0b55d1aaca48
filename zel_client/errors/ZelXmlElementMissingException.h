#pragma once

#include <string>

#include "zel_client/errors/ZelXmlException.h"

namespace zel_client {

// A required child element is missing from an answer or event.
class ZelXmlElementMissingException : public ZelXmlException {
public:
    explicit ZelXmlElementMissingException(std::string name);
    ~ZelXmlElementMissingException() override;
};

} // namespace zel_client
