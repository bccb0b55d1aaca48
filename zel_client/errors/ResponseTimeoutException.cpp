/*
 * Makes the text for a request's missing answer from a library catalogue message, given no
 * argument.
 */
#include "zel_client/errors/ResponseTimeoutException.h"

#include "vorn/core/VornNls.h"

namespace vorn {

namespace {
const unsigned int RESPONSE_TIMEOUT = 54;
}

ResponseTimeoutException::ResponseTimeoutException() : ClientException(VornNls::msg(RESPONSE_TIMEOUT)) {}

ResponseTimeoutException::~ResponseTimeoutException() = default;

} // namespace vorn
