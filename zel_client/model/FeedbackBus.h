#pragma once

#include <cstdint>
#include <string>

#include "vorn/core/Pointer.h"
#include "vorn/xml/XmlElement.h"

namespace zel_client {

// A feedback bus of a digital system as the service describes it: its id ("left", "middle", "right")
// and the range of its contact addresses, taken as they come. Read once; any thread may read it.
class FeedbackBus {
public:
    // Reads the FeedbackBus element: Bus, MinAddress and MaxAddress are required, in this order.
    explicit FeedbackBus(vorn::Pointer<vorn::XmlElement> element);

    std::string getId();
    uint32_t getMinAddress();
    uint32_t getMaxAddress();
    // The catalogue's line name for "left", "middle" and "right" (compared case-sensitively); any
    // other id as it is.
    std::string getDescription();

private:
    void parseFeedbackBus(vorn::Pointer<vorn::XmlElement> element);

    std::string id;
    uint32_t minAddress;
    uint32_t maxAddress;
};

} // namespace zel_client
