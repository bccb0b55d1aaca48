#pragma once

#include "vorn/platform/InAddr.h"

#include <string>

namespace vorn::platform {

// Makes a send to a vanished peer fail with an error instead of killing the process; false when the
// system refuses.
bool ignoreBrokenPipe();

// Reads a dotted address in every form that inet_addr accepts; false when the text is none.
bool parseDottedAddress(const std::string& text, InAddr& address);

// The first IPv4 address of a host name; NetException with the resolver's error when there is none.
InAddr resolveHostName(const std::string& name);

// The dotted text of an address.
std::string formatDottedAddress(InAddr address);

// The wildcard address that listens at every local address.
InAddr anyAddress();

} // namespace vorn::platform
