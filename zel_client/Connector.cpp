#include "zel_client/Connector.h"

namespace vorn {

Connector::~Connector() = default;

} // namespace vorn
