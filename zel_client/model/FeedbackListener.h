#pragma once

#include <cstdint>

#include "vorn/core/Pointer.h"

namespace zel_client {

class Feedback;

// What a program hears of one feedback contact: each new value. Calls that a reply causes come on the
// thread that made the request, those of events on the connector's event dispatcher thread.
class FeedbackListener {
public:
    virtual void notifyValueChanged(vorn::Pointer<Feedback> feedback, uint32_t value) = 0;

    virtual ~FeedbackListener() = default;
};

} // namespace zel_client
