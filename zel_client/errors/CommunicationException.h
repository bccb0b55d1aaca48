#pragma once

#include <string>

#include "zel_client/errors/ClientException.h"

namespace vorn {

// The connection failed or a request got no answer: "Communicationerror: " and the failure's text.
class CommunicationException : public ClientException {
public:
    explicit CommunicationException(std::string text);
    ~CommunicationException() override;
};

} // namespace vorn
