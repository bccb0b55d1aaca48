#include "zel_client/connection/TcpLink.h"

#include <cerrno>
#include <ios>

#include "zel_client/errors/ResponseTimeoutException.h"

namespace vorn {

TcpLink::TcpLink(Pointer<Socket> connected)
    : socket(connected), open(true), disconnectReported(false), ended(false), written(0), answered(0),
      awaited(0), announced(false) {}

TcpLink::~TcpLink() = default;

uint64_t TcpLink::writeRequest(const std::string& line) {
    std::lock_guard<std::mutex> writing(writeLock);
    std::ostream& out = socket->getOutputStream();
    if (isOver() || !out.good()) {
        return 0;
    }
    uint64_t number;
    {
        std::lock_guard<std::mutex> lock(replyLock);
        // The end may have been seen since the test above; it tells no one who has not begun to wait.
        if (ended) {
            return 0;
        }
        number = ++written;
        awaited = number;
        reply.setNull();
        replySignal.reset();
    }
    out << line << std::flush;
    return number;
}

Pointer<XmlElement> TcpLink::awaitAnswer(uint64_t number, uint32_t timeout) {
    if (number == 0) {
        awaitNothing(timeout);
    }
    try {
        replySignal.wait(timeout);
    } catch (...) {
        std::lock_guard<std::mutex> lock(replyLock);
        awaited = 0;
        reply.setNull();
        throw;
    }
    std::lock_guard<std::mutex> lock(replyLock);
    awaited = 0;
    // An answer that came just as the wait ran out is still this request's own.
    Pointer<XmlElement> answer = reply;
    reply.setNull();
    replySignal.consumeSignal();
    if (answer.isNull()) {
        if (ended) {
            throw closedFailure();
        }
        throw ResponseTimeoutException();
    }
    return answer;
}

void TcpLink::awaitNothing(uint32_t timeout) {
    // No answer can come; the caller still waits its time, as for a request written into a dead
    // connection.
    Event never;
    never.wait(timeout);
    throw ResponseTimeoutException();
}

void TcpLink::endAnswers() {
    std::lock_guard<std::mutex> lock(replyLock);
    ended = true;
    if (awaited != 0) {
        replySignal.notify();
    }
}

NetException TcpLink::closedFailure() {
    return NetException(ENOTCONN);
}

void TcpLink::takeAnswer(Pointer<XmlElement> answer) {
    std::lock_guard<std::mutex> lock(replyLock);
    if (answered == written) {
        // Nothing is outstanding: the peer sent it unasked.
        return;
    }
    ++answered;
    if (answered == awaited) {
        reply = answer;
        replySignal.notify();
    }
    // Otherwise it belongs to a request that no longer waits.
}

void TcpLink::release() {
    std::lock_guard<std::mutex> writing(writeLock);
    try {
        socket->disconnect();
    } catch (const std::ios_base::failure&) {
        // The last output could not be sent; the second attempt closes without sending.
        socket->disconnect();
    }
}

void TcpLink::announce() {
    {
        std::lock_guard<std::mutex> lock(announceLock);
        announced = true;
    }
    announcedChange.notify_all();
}

void TcpLink::awaitAnnounced() {
    std::unique_lock<std::mutex> lock(announceLock);
    announcedChange.wait(lock, [this] { return announced; });
}

} // namespace vorn
