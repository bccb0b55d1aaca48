/*
 * Holds an IPv4 address together with the text it came from; only the address takes part in
 * comparison.
 */
#include "vorn/net/IpAddress.h"

#include "vorn/platform/NetSystem.h"

namespace vorn {

IpAddress::IpAddress(const std::string& host) : hostName_(host) {
    // Dotted text is parsed first, so a numeric address never goes to a name lookup.
    if (!platform::parseDottedAddress(host, address_)) address_ = platform::resolveHostName(host);
}

IpAddress::IpAddress(InAddr address) : hostName_(platform::formatDottedAddress(address)), address_(address) {}

bool IpAddress::operator==(const IpAddress& other) const {
    return address_.value == other.address_.value;
}

bool IpAddress::operator!=(const IpAddress& other) const {
    return !(*this == other);
}

std::string IpAddress::getHostAddress() const {
    return platform::formatDottedAddress(address_);
}

std::string IpAddress::getHostName() const {
    return hostName_;
}

std::string IpAddress::toString() const {
    std::string dotted = getHostAddress();
    if (hostName_ == dotted) return hostName_;
    return hostName_ + " (" + dotted + ")";
}

InAddr IpAddress::getAddress() const {
    return address_;
}

} // namespace vorn
