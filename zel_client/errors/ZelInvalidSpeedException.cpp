/*
 * Formats the catalogue's invalid-speed message with the rejected speed step through %u, in the
 * language set at construction.
 */
#include "zel_client/errors/ZelInvalidSpeedException.h"

#include "zel_client/errors/ZelNls.h"

namespace zel_client {

ZelInvalidSpeedException::ZelInvalidSpeedException(unsigned int speedStep)
    : vorn::ClientException(ZelNls::msg(ZelNls::INVALID_SPEED, speedStep)) {}

ZelInvalidSpeedException::~ZelInvalidSpeedException() = default;

} // namespace zel_client
