#pragma once

#include "zel_client/errors/ClientException.h"

namespace zel_client {

// A speed base that cannot be used.
class ZelInvalidSpeedBaseException : public vorn::ClientException {
public:
    explicit ZelInvalidSpeedBaseException(unsigned int speedBase);
    ~ZelInvalidSpeedBaseException() override;
};

} // namespace zel_client
