/*
 * Prepares the process for sockets by having a write to a closed peer report an error instead of
 * raising a signal.
 */
#include "vorn/net/Net.h"

#include "vorn/core/Exception.h"
#include "vorn/platform/NetSystem.h"

namespace vorn {

void Net::init() {
    if (!platform::ignoreBrokenPipe()) throw NetException(true);
}

void Net::clean() {}

} // namespace vorn
