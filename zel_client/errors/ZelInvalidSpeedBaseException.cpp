/*
 * Formats the catalogue's invalid-speed-base message with the value through %u, in the catalogue's
 * language at construction time.
 */
#include "zel_client/errors/ZelInvalidSpeedBaseException.h"

#include "zel_client/errors/ZelNls.h"

namespace zel_client {

ZelInvalidSpeedBaseException::ZelInvalidSpeedBaseException(unsigned int speedBase)
    : vorn::ClientException(ZelNls::msg(ZelNls::INVALID_SPEEDBASE, speedBase)) {}

ZelInvalidSpeedBaseException::~ZelInvalidSpeedBaseException() = default;

} // namespace zel_client
