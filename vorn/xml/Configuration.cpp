/*
 * Defines the out-of-line virtual destructor of the abstract configuration interface, which
 * implementers override.
 */
#include "vorn/xml/Configuration.h"

namespace vorn {

Configuration::~Configuration() = default;

} // namespace vorn
