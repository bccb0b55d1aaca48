#pragma once

#include <unordered_set>
#include <vector>

#include "vorn/core/Pointer.h"
#include "zelservice/frame/OutputQueue.h"

// Event lines given out together: while a batch is open on a thread, the client handlers that this
// thread hands events to queue their lines and leave the sending to the end of the batch, when each
// client gets all of its lines with one send that does not wait. Under load several answers' events
// are fanned out in one batch, and a client costs one send for all of them instead of a hand-over to
// its writer per line.
class FanOutBatch {
public:
    // Opens the batch of this thread; a batch opened inside another leaves the sending to the outer one.
    FanOutBatch();
    // Sends what the batch's clients were given.
    ~FanOutBatch();
    FanOutBatch(const FanOutBatch&) = delete;
    FanOutBatch& operator=(const FanOutBatch&) = delete;

    // The open batch of this thread, or null.
    static FanOutBatch* current();

    // The queue has lines of this batch; they are sent at its end.
    void add(const vorn::Pointer<OutputQueue>& queue);

private:
    FanOutBatch* outer;
    // Each once, in the order they were first given a line.
    std::vector<vorn::Pointer<OutputQueue>> queues;
    std::unordered_set<const OutputQueue*> known;
};
