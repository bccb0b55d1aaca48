#pragma once

#include "zel_client/errors/ClientException.h"

namespace zel_client {

// A system id that the service did not report.
class ZelInvalidSystemIdException : public vorn::ClientException {
public:
    explicit ZelInvalidSystemIdException(unsigned int systemId);
    ~ZelInvalidSystemIdException() override;
};

} // namespace zel_client
