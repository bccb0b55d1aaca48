#pragma once

#include <cstdint>

namespace vorn::platform {

// A set of descriptors watched together (epoll): one thread waits for whichever becomes readable, or
// writable where asked, however many there are. Level-triggered: a descriptor stays reported as long as
// it is ready.
class ReadyPoll {
public:
    struct Ready {
        uint64_t tag;
        bool readable; // input, or the end of the stream
        bool writable;
        bool hangUp; // hang-up or error
    };

    // NetException when the system has no poll set to give.
    ReadyPoll();
    ~ReadyPoll();
    ReadyPoll(const ReadyPoll&) = delete;
    ReadyPoll& operator=(const ReadyPoll&) = delete;

    // Watches the descriptor for input, and for room to write when forWrite; tag comes back with it.
    // NetException on failure.
    void add(int32_t descriptor, uint64_t tag, bool forWrite = false);
    // Changes what the descriptor is watched for.
    void change(int32_t descriptor, uint64_t tag, bool forWrite);
    // Before the descriptor closes.
    void remove(int32_t descriptor);

    // Watches the descriptor for input once: after it has been reported it stays in the set unwatched
    // until armed again. For a descriptor that another thread reads at times. NetException on failure.
    void addOneShot(int32_t descriptor, uint64_t tag);
    // Watches a descriptor added one-shot for input once more, or (armed false) for nothing: input
    // then wakes no one, a hang-up or error still does, once. NetException on failure.
    void arm(int32_t descriptor, uint64_t tag, bool armed);

    // Waits at most timeoutMs (negative: no limit) and fills at most capacity entries: their number, 0
    // after the time-out or a signal. NetException on failure.
    int32_t wait(Ready* ready, int32_t capacity, int32_t timeoutMs);

private:
    int32_t descriptor_;
};

} // namespace vorn::platform
