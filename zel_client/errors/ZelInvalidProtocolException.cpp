/*
 * Formats the catalogue's invalid-protocol message, quoting the protocol id; the whole text is
 * made once, when the exception is built.
 */
#include "zel_client/errors/ZelInvalidProtocolException.h"

#include "zel_client/errors/ZelNls.h"

namespace zel_client {

ZelInvalidProtocolException::ZelInvalidProtocolException(std::string protocolId)
    : vorn::ClientException(ZelNls::msg(ZelNls::INVALID_PROTOCOL, protocolId.c_str())) {}

ZelInvalidProtocolException::~ZelInvalidProtocolException() = default;

} // namespace zel_client
