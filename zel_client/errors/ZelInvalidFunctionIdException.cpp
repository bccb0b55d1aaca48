/*
 * Formats the catalogue's invalid-function-id message with the id through its %u; the text's
 * language is fixed at construction.
 */
#include "zel_client/errors/ZelInvalidFunctionIdException.h"

#include "zel_client/errors/ZelNls.h"

namespace zel_client {

ZelInvalidFunctionIdException::ZelInvalidFunctionIdException(unsigned int functionId)
    : vorn::ClientException(ZelNls::msg(ZelNls::INVALID_FUNCTION_ID, functionId)) {}

ZelInvalidFunctionIdException::~ZelInvalidFunctionIdException() = default;

} // namespace zel_client
