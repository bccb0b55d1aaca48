/*
 * Constructs the response time-out exception, whose text VornNls::msg looks up by a fixed message
 * number.
 */
#include "zel_client/ResponseTimeoutException.h"

#include "vorn/VornNls.h"

namespace vorn {

namespace {
const unsigned int RESPONSE_TIMEOUT = 54;
}

ResponseTimeoutException::ResponseTimeoutException() : ClientException(VornNls::msg(RESPONSE_TIMEOUT)) {}

ResponseTimeoutException::~ResponseTimeoutException() = default;

} // namespace vorn
