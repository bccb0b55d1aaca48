#pragma once

#include "zel_client/errors/ClientException.h"

namespace vorn {

// No answer came within a request's time-out. The connector hands it on as CommunicationException.
class ResponseTimeoutException : public ClientException {
public:
    ResponseTimeoutException();
    ~ResponseTimeoutException() override;
};

} // namespace vorn
