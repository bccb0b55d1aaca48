#pragma once

#include <cstdint>
#include <string>

namespace zel_client {

// A version as a service or a digital system reports it. Programs read the fields directly.
class Version {
public:
    Version();

    // The version times 100: the text 2.13 is kept as 213.
    uint32_t version;
    // The version text as the service gives it.
    std::string text;
};

} // namespace zel_client
