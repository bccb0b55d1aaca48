/*
 * Defines the virtual destructor of the abstract connector interface out of line.
 */
#include "zel_client/connection/Connector.h"

namespace vorn {

Connector::~Connector() = default;

} // namespace vorn
