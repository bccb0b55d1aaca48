#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "vorn/core/Exception.h"
#include "vorn/core/Pointer.h"
#include "vorn/net/Socket.h"
#include "vorn/platform/ReadyPoll.h"
#include "vorn/thread/Event.h"
#include "vorn/thread/Thread.h"
#include "vorn/xml/XmlElement.h"
#include "vorn/xml/XmlParser.h"

namespace vorn {

class EventDispatcher;
class TcpConnector;

// One connection of a TcpConnector: its socket, its two threads and the pairing of its answers with
// its requests. Every connect() makes a new one, so nothing of an earlier connection (a late answer,
// a count, a signal) reaches the next.
//
// Answers carry no request identifier, but the service answers every request line once and in order.
// So the n-th answer read belongs to the n-th request written: a request waits for its own number,
// and the answers of requests that timed out or were interrupted are dropped as they come.
//
// The connection is read by whoever holds its read side: the reader thread between requests, the
// caller of a request while it waits for its answer (so that the answer wakes the caller itself, not
// the reader which then would wake the caller). Both read alike (drain): each whole line, in the order
// received, goes to the connector (handleReceivedXml). The reader waits in a poll set where the
// socket is armed once at a time; a caller disarms it while it holds the read side.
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
    // The answer of request number (0: none was written), read by the calling thread, or
    // ResponseTimeoutException after timeout milliseconds (Event::INFINITE: no limit); the
    // closed-connection failure (closedFailure) at once when the connection ends meanwhile;
    // InterruptException when the calling thread is interrupted. An answer that is there wins over a
    // time-out or an interrupt. The request counts as answered either way: its answer, when it comes
    // later, is dropped. What else arrives meanwhile goes to the owner as the reader would hand it on.
    Pointer<XmlElement> awaitAnswer(TcpConnector& owner, uint64_t number, uint32_t timeout);
    // The connection's end has been seen: no answer comes any more.
    void endAnswers();
    // Closed by this side, or its end seen: a request cannot be answered.
    bool isOver() const { return !open || ended; }
    // What a request fails with when its connection is known to be over: the system's text for a
    // connection that is not there.
    static NetException closedFailure();
    // Waits timeout milliseconds, then throws ResponseTimeoutException: the fate of a request that
    // could not be written.
    [[noreturn]] static void awaitNothing(uint32_t timeout);
    // An answer as it is read.
    void takeAnswer(Pointer<XmlElement> answer);

    // The reader thread's part: waits until the connection has input, or its end or a failure has
    // been seen (also by a caller), reads what has come, and so on until that end. true after a
    // failure (a line too long or not XML), with its text; false after the end of the stream (or a
    // failed receive, which ends it alike). NetException when the poll set fails.
    bool readUntilEnd(TcpConnector& owner, std::string& failure);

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
    enum class ReadState { OPEN, ENDED, FAILED };
    // Under readLock: receives what has arrived without waiting and hands on every whole line; notes
    // the end of the stream or a failure, and from then on reads nothing. Whatever it leaves in the
    // socket keeps the socket readable for the next poll.
    void drain(TcpConnector& owner);
    void handLine(TcpConnector& owner, const std::string& line);
    // Under readLock, when a caller lets go of the read side: the reader watches the socket again, or
    // learns of the end or failure that the caller has seen.
    void returnReadSide();
    // The caller's answer, if it has come; under replyLock.
    Pointer<XmlElement> takeReply();

    // Held by whoever reads the connection; guards what follows up to replyLock.
    std::mutex readLock;
    ReadState readState;
    std::string readFailure;
    // The bytes of the line that has begun to arrive.
    std::string partLine;
    std::vector<char> receiveBuffer;
    XmlParser parser;
    // The reader thread's: the socket one-shot, and readerWake, set when a caller has seen the end.
    platform::ReadyPoll readerPoll;
    Event readerWake;

    // Held while a request line is written, and while the connection is freed.
    std::mutex writeLock;
    // Guards the counts and the answer handed over.
    std::mutex replyLock;
    uint64_t written;
    uint64_t answered;
    // The number of the request that waits now; 0 while none waits.
    uint64_t awaited;
    Pointer<XmlElement> reply;

    std::mutex announceLock;
    std::condition_variable announcedChange;
    bool announced;
};

} // namespace vorn
