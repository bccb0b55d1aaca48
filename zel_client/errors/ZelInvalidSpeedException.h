#pragma once

#include "zel_client/errors/ClientException.h"

namespace zel_client {

// A speed step above the protocol's highest.
class ZelInvalidSpeedException : public vorn::ClientException {
public:
    explicit ZelInvalidSpeedException(unsigned int speedStep);
    ~ZelInvalidSpeedException() override;
};

} // namespace zel_client
