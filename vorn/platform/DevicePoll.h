#pragma once

#include <cstddef>
#include <cstdint>

namespace vorn::platform {

// One descriptor to watch: for input, or for room to write when forWrite is set.
struct PollItem {
    int descriptor = -1;
    bool forWrite = false;
    bool ready = false;  // set by pollDescriptors: readable, or writable when forWrite
    bool hangUp = false; // set by pollDescriptors: hang-up or error on the descriptor
};

// Waits until one item is ready or has hung up, at most timeoutMs (negative: no limit). Returns 0 (also
// on time-out and when a signal ended the wait early: then nothing is marked) or the errno value of
// the failed poll.
int pollDescriptors(PollItem* items, size_t count, int32_t timeoutMs);

} // namespace vorn::platform
