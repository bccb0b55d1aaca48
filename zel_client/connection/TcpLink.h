#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "vorn/core/Exception.h"
#include "vorn/core/Pointer.h"
#include "vorn/net/Socket.h"
#include "vorn/thread/Event.h"
#include "vorn/thread/Thread.h"
#include "vorn/xml/XmlElement.h"

namespace vorn {

class EventDispatcher;

// One connection of a TcpConnector: its socket, its two threads and the pairing of its answers with
// its requests. Every connect() makes a new one, so nothing of an earlier connection (a late answer,
// a count, a signal) reaches the next.
//
// Answers carry no request identifier, but the service answers every request line once and in order.
// So the n-th answer read belongs to the n-th request written: a request waits for its own number,
// and the answers of requests that timed out or were interrupted are dropped as they come.
class TcpLink {
public:
    explicit TcpLink(Pointer<Socket> connected);
    ~TcpLink();

    TcpLink(const TcpLink&) = delete;
    TcpLink& operator=(const TcpLink&) = delete;

    // Writes one request line (with its line end) and flushes; returns the request's number on this
    // connection, or 0 when nothing was written: the connection is closed or has ended, or its stream
    // failed earlier. A send that fails only marks the stream; the request then ends by its time-out.
    uint64_t writeRequest(const std::string& line);
    // The answer of request number (0: none was written), or ResponseTimeoutException after timeout
    // milliseconds; the closed-connection failure (closedFailure) at once when the connection ends
    // meanwhile; InterruptException when the calling thread is interrupted. The request counts as
    // answered either way: its answer, when it comes later, is dropped.
    Pointer<XmlElement> awaitAnswer(uint64_t number, uint32_t timeout);
    // The reader has seen the connection's end: no answer comes any more, and a request that waits
    // for one fails now.
    void endAnswers();
    // Closed by this side, or its end seen by the reader: a request cannot be answered.
    bool isOver() const { return !open || ended; }
    // What a request fails with when its connection is known to be over: the system's text for a
    // connection that is not there.
    static NetException closedFailure();
    // Waits timeout milliseconds, then throws ResponseTimeoutException: the fate of a request that
    // could not be written.
    [[noreturn]] static void awaitNothing(uint32_t timeout);
    // An answer as the reader thread reads it.
    void takeAnswer(Pointer<XmlElement> answer);

    // Sends the pending output and frees the connection; for when its reader has ended.
    void release();

    // connect() has told the listeners of this connection. Its end is reported only after that, so
    // that no listener hears of an end before the start.
    void announce();
    void awaitAnnounced();

    const Pointer<Socket> socket;
    // From connect() until the connection is closed by this side.
    std::atomic<bool> open;
    // The listeners have been told of this connection's end.
    std::atomic<bool> disconnectReported;
    // The reader has seen the end (endAnswers).
    std::atomic<bool> ended;
    Pointer<EventDispatcher> dispatcher;
    Pointer<Thread> readerThread;
    Pointer<Thread> dispatcherThread;

private:
    // Held while a request line is written, and while the connection is freed.
    std::mutex writeLock;
    // Guards the counts and the answer handed over.
    std::mutex replyLock;
    uint64_t written;
    uint64_t answered;
    // The number of the request that waits now; 0 while none waits.
    uint64_t awaited;
    Pointer<XmlElement> reply;
    Event replySignal;

    std::mutex announceLock;
    std::condition_variable announcedChange;
    bool announced;
};

} // namespace vorn
