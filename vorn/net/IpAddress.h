#pragma once

#include "vorn/platform/InAddr.h"

#include <string>

namespace vorn {

// An IPv4 address together with the text it was made from.
class IpAddress {
public:
    // A dotted address, or a host name that is looked up; NetException when it cannot be resolved.
    IpAddress(const std::string& host);
    // No reverse look-up: the host name becomes the dotted text.
    IpAddress(InAddr address);
    IpAddress(const IpAddress&) = default;
    IpAddress& operator=(const IpAddress&) = default;
    virtual ~IpAddress() = default;

    // Only the four address bytes count; the host names play no part.
    bool operator==(const IpAddress& other) const;
    bool operator!=(const IpAddress& other) const;

    std::string getHostAddress() const;
    std::string getHostName() const;
    // The host name, followed by " (" + dotted text + ")" when the two differ.
    std::string toString() const;

    InAddr getAddress() const;

private:
    std::string hostName_;
    InAddr address_;
};

} // namespace vorn
