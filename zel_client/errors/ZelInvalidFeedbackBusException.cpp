/*
 * Formats the catalogue's invalid-feedback-bus message with the bus id, passed as a C string to
 * match the message's %s.
 */
#include "zel_client/errors/ZelInvalidFeedbackBusException.h"

#include "zel_client/errors/ZelNls.h"

namespace zel_client {

ZelInvalidFeedbackBusException::ZelInvalidFeedbackBusException(std::string busId)
    : vorn::ClientException(ZelNls::msg(ZelNls::INVALID_FEEDBACKBUS, busId.c_str())) {}

ZelInvalidFeedbackBusException::~ZelInvalidFeedbackBusException() = default;

} // namespace zel_client
