/*
 * Formats the catalogue's invalid-address message with the rejected address as an unsigned
 * decimal, in the catalogue's language at construction.
 */
#include "zel_client/errors/ZelInvalidAddressException.h"

#include "zel_client/errors/ZelNls.h"

namespace zel_client {

ZelInvalidAddressException::ZelInvalidAddressException(unsigned int address)
    : vorn::ClientException(ZelNls::msg(ZelNls::INVALID_ADDRESS, address)) {}

ZelInvalidAddressException::~ZelInvalidAddressException() = default;

} // namespace zel_client
