/*
 * Defines the out-of-line virtual destructor of the abstract configuration base.
 */
#include "zel_client/CfgSystem.h"

namespace zel_client {

CfgSystem::~CfgSystem() = default;

} // namespace zel_client
