#pragma once

#include <string>

#include "zel_client/errors/ClientException.h"

namespace zel_client {

// A feedback bus id that the function group does not have.
class ZelInvalidFeedbackBusException : public vorn::ClientException {
public:
    explicit ZelInvalidFeedbackBusException(std::string busId);
    ~ZelInvalidFeedbackBusException() override;
};

} // namespace zel_client
