#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>

#include "vorn/core/Runnable.h"

// The outgoing lines of one client, written by a thread of their own (run), so that whoever hands a
// line over never waits for the client: answers and events are queued whole and written in the order
// they came. The queue is bounded; a client that does not take its lines fast enough overflows it and
// is given up, like one whose write fails.
//
// With a direct send, a line handed over for it that finds nothing waiting and nobody writing is sent
// at once on the caller's thread, as far as the connection takes it without waiting; only the rest
// goes to the writer. That spares the hand-over to the writer's thread, which costs more than the
// line; it is for a caller with nothing else to do meanwhile (a client's own answer). A caller that
// serves many clients in turn queues their lines for a flush instead and flushes each client once,
// when it has given out all it has: one send per client for many lines.
class OutputQueue : public vorn::Runnable {
public:
    static const std::size_t MAX_LINES = 1000;
    static const std::size_t MAX_BYTES = 4 * 1024 * 1024;

    // Sends without waiting: the bytes taken (0 when there is no room now), or below 0 when the
    // connection failed.
    typedef std::function<long(const char* data, std::size_t length)> DirectSend;

    // out: written only by run. failed: called once, on the thread that finds the overflow or the
    // failed write, without the queue's lock; it must not wait for the writer. directSend: past out,
    // which run flushes before it lets go of the connection; none: every line goes through run.
    OutputQueue(std::ostream& out, std::function<void()> failed, std::size_t maxLines = MAX_LINES,
                std::size_t maxBytes = MAX_BYTES, DirectSend directSend = DirectSend());
    ~OutputQueue() override;

    // Queues the text (a whole line with its line end), or with direct sends it when it may. false
    // when it is dropped: the queue is closed or has failed, or the text would overflow it, which
    // makes it fail.
    bool put(const std::string& text, bool direct = false);

    // Queues the text (as put) without handing it to anyone: the caller sends it with flush, together
    // with whatever else it queued for this client meanwhile, so that lines given out in one go cost
    // one send and no hand-over.
    bool putForFlush(const std::string& text);
    // Sends what is queued at once, as far as the connection takes it without waiting; the rest goes to
    // the writer. When a thread is sending now, that one takes it along.
    void flush();

    // Writes the queued texts, all that are waiting with one flush, until the queue is closed and
    // empty or has failed.
    void run() override;

    // Nothing more is queued; run ends once it has written what is queued.
    void close();

    bool hasFailed();

private:
    bool take(std::unique_lock<std::mutex>& lock, const std::string& text);
    void fail(std::unique_lock<std::mutex>& lock);

    std::ostream& out;
    std::function<void()> failed;
    DirectSend directSend;
    const std::size_t maxLines;
    const std::size_t maxBytes;

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> texts;
    // Of the queued texts and those being written.
    std::size_t bytes;
    bool closed;
    bool failure;
    // A thread sends to the connection now (run, or a direct send): nobody else may.
    bool writing;
};
