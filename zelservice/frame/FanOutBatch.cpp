/*
 * A thread-local pointer holds the outermost open batch of each thread. Nested batches forward
 * their queues to it, and it flushes each queue once when it is destroyed.
 */
#include "zelservice/frame/FanOutBatch.h"

namespace {

thread_local FanOutBatch* openBatch = nullptr;

} // namespace

FanOutBatch::FanOutBatch() : outer(openBatch) {
    if (outer == nullptr) {
        openBatch = this;
    }
}

FanOutBatch::~FanOutBatch() {
    if (outer != nullptr) {
        return;
    }
    // Cleared before flushing, so that batches opened later on this thread start fresh.
    openBatch = nullptr;
    for (const vorn::Pointer<OutputQueue>& queue : queues) {
        try {
            queue->flush();
        } catch (...) {
            // Only memory can fail here; that client's lines wait for its writer's next turn.
        }
    }
}

FanOutBatch* FanOutBatch::current() {
    return openBatch;
}

void FanOutBatch::add(const vorn::Pointer<OutputQueue>& queue) {
    if (outer != nullptr) {
        outer->add(queue);
        return;
    }
    // Queues are deduplicated by address, so a queue given many lines is flushed only once.
    if (known.insert(&*queue).second) {
        queues.push_back(queue);
    }
}
