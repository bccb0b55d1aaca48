#pragma once

#include <string>

#include "zel_client/errors/ClientException.h"

namespace zel_client {

// An answer or event of the service lacks what the client must read from it.
class ZelXmlException : public vorn::ClientException {
public:
    explicit ZelXmlException(std::string text);
    ~ZelXmlException() override;
};

} // namespace zel_client
