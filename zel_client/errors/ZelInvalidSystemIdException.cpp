/*
 * Formats the catalogue's invalid-system-id message with the id through %u, fixing the text's
 * language when the exception is made.
 */
#include "zel_client/errors/ZelInvalidSystemIdException.h"

#include "zel_client/errors/ZelNls.h"

namespace zel_client {

ZelInvalidSystemIdException::ZelInvalidSystemIdException(unsigned int systemId)
    : vorn::ClientException(ZelNls::msg(ZelNls::INVALID_SYSTEM_ID, systemId)) {}

ZelInvalidSystemIdException::~ZelInvalidSystemIdException() = default;

} // namespace zel_client
