#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>

#include "vorn/Runnable.h"

// The outgoing lines of one client, written by a thread of their own (run), so that whoever hands a
// line over never waits for the client: answers and events are queued whole and written in the order
// they came. The queue is bounded; a client that does not take its lines fast enough overflows it and
// is given up, like one whose write fails.
class OutputQueue : public vorn::Runnable {
public:
    static const std::size_t MAX_LINES = 1000;
    static const std::size_t MAX_BYTES = 4 * 1024 * 1024;

    // out: written only by run. failed: called once, on the thread that finds the overflow or the
    // failed write, without the queue's lock; it must not wait for the writer.
    OutputQueue(std::ostream& out, std::function<void()> failed, std::size_t maxLines = MAX_LINES,
                std::size_t maxBytes = MAX_BYTES);
    ~OutputQueue() override;

    // Queues the text (a whole line with its line end). false when it is dropped: the queue is closed
    // or has failed, or the text would overflow it, which makes it fail.
    bool put(const std::string& text);

    // Writes the queued texts, all that are waiting with one flush, until the queue is closed and empty or has failed.
    void run() override;

    // Nothing more is queued; run ends once it has written what is queued.
    void close();

    bool hasFailed();

private:
    void fail(std::unique_lock<std::mutex>& lock);

    std::ostream& out;
    std::function<void()> failed;
    const std::size_t maxLines;
    const std::size_t maxBytes;

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> texts;
    // Of the queued texts and those being written.
    std::size_t bytes;
    bool closed;
    bool failure;
};
