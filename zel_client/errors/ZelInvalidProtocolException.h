#pragma once

#include <string>

#include "zel_client/errors/ClientException.h"

namespace zel_client {

// A protocol id that the system does not offer.
class ZelInvalidProtocolException : public vorn::ClientException {
public:
    explicit ZelInvalidProtocolException(std::string protocolId);
    ~ZelInvalidProtocolException() override;
};

} // namespace zel_client
