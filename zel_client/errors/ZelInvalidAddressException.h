#pragma once

#include "zel_client/errors/ClientException.h"

namespace zel_client {

// A decoder address outside the protocol's range.
class ZelInvalidAddressException : public vorn::ClientException {
public:
    explicit ZelInvalidAddressException(unsigned int address);
    ~ZelInvalidAddressException() override;
};

} // namespace zel_client
