/*
 * Builds the fault text for a function group the system lacks by formatting the catalogue's
 * function-group message with the group name.
 */
#include "zel_client/errors/ZelFunctionGroupNotSupportedException.h"

#include "zel_client/errors/ZelNls.h"

namespace zel_client {

ZelFunctionGroupNotSupportedException::ZelFunctionGroupNotSupportedException(std::string group)
    : vorn::ClientException(ZelNls::msg(ZelNls::FUNCTIONGROUP_NOT_SUPPORTED, group.c_str())) {}

ZelFunctionGroupNotSupportedException::~ZelFunctionGroupNotSupportedException() = default;

} // namespace zel_client
