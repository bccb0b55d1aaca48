#pragma once

#include <string>

#include "zel_client/errors/ZelXmlException.h"

namespace zel_client {

// A required attribute is missing from an answer, event or system description.
class ZelXmlAttributeMissingException : public ZelXmlException {
public:
    explicit ZelXmlAttributeMissingException(std::string name);
    ~ZelXmlAttributeMissingException() override;
};

} // namespace zel_client
