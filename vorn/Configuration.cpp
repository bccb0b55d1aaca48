/*
 * Defines the defaulted Configuration destructor in this source file.
 */
#include "vorn/Configuration.h"

namespace vorn {

Configuration::~Configuration() = default;

} // namespace vorn
