/*
 * Starts with version 0 and the text as an empty string.
 */
#include "zel_client/model/Version.h"

namespace zel_client {

Version::Version() : version(0) {}

} // namespace zel_client
