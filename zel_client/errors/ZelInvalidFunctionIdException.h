#pragma once

#include "zel_client/errors/ClientException.h"

namespace zel_client {

// A function id outside the protocol's functions.
class ZelInvalidFunctionIdException : public vorn::ClientException {
public:
    explicit ZelInvalidFunctionIdException(unsigned int functionId);
    ~ZelInvalidFunctionIdException() override;
};

} // namespace zel_client
