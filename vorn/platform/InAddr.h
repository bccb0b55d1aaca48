#pragma once

#include <cstdint>

namespace vorn {

// An IPv4 address as the socket calls take it: four bytes in network byte order.
struct InAddr {
    uint32_t value = 0;
};

} // namespace vorn
