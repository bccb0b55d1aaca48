#include "zel_client/connection/TcpLink.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <ios>
#include <sstream>

#include "vorn/text/LineReader.h"
#include "vorn/thread/InterruptException.h"
#include "zel_client/connection/TcpConnector.h"
#include "zel_client/errors/ClientException.h"
#include "zel_client/errors/ResponseTimeoutException.h"

namespace vorn {

namespace {

// The entries of the reader's poll set.
const uint64_t SOCKET_TAG = 0;
const uint64_t WAKE_TAG = 1;
const std::size_t RECEIVE_SIZE = 64 * 1024;

} // namespace

TcpLink::TcpLink(Pointer<Socket> connected)
    : socket(connected), open(true), disconnectReported(false), ended(false), readState(ReadState::OPEN),
      receiveBuffer(RECEIVE_SIZE), readerWake(false, false), written(0), answered(0), awaited(0),
      announced(false) {
    readerPoll.add(readerWake.getPollDescriptor(), WAKE_TAG);
    socket->addOneShot(readerPoll, SOCKET_TAG);
}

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
        // The end may have been seen since the test above.
        if (ended) {
            return 0;
        }
        number = ++written;
        awaited = number;
        reply.setNull();
    }
    out << line << std::flush;
    return number;
}

Pointer<XmlElement> TcpLink::awaitAnswer(TcpConnector& owner, uint64_t number, uint32_t timeout) {
    if (number == 0) {
        awaitNothing(timeout);
    }
    using Clock = std::chrono::steady_clock;
    const bool limited = timeout != Event::INFINITE;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limited ? timeout : 0);
    // On every way out the request stops waiting: its answer, should it come later, is dropped.
    struct Forget {
        TcpLink& link;
        ~Forget() {
            std::lock_guard<std::mutex> lock(link.replyLock);
            link.awaited = 0;
            link.reply.setNull();
        }
    } forget{*this};
    std::lock_guard<std::mutex> reading(readLock);
    struct GiveBack {
        TcpLink& link;
        ~GiveBack() { link.returnReadSide(); }
    } giveBack{*this};
    // The answer is to wake this thread alone.
    socket->arm(readerPoll, SOCKET_TAG, false);
    const int interrupt = Thread::getInterruptPollDescriptor();
    for (;;) {
        // The reader may have taken the answer before this thread held the read side.
        Pointer<XmlElement> answer = takeReply();
        if (!answer.isNull()) {
            return answer;
        }
        if (readState != ReadState::OPEN) {
            endAnswers();
            throw closedFailure();
        }
        if (isOver()) {
            throw closedFailure();
        }
        if (Thread::isCurrentInterrupted()) {
            throw InterruptException(Thread::currentThread().getId());
        }
        int32_t left = -1;
        if (limited) {
            auto rest = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (rest <= 0) {
                throw ResponseTimeoutException();
            }
            left = static_cast<int32_t>(rest);
        }
        socket->awaitInput(left, interrupt);
        // Also after the time-out: an answer that came just as the wait ran out is still this
        // request's own.
        drain(owner);
    }
}

Pointer<XmlElement> TcpLink::takeReply() {
    std::lock_guard<std::mutex> lock(replyLock);
    Pointer<XmlElement> answer = reply;
    reply.setNull();
    return answer;
}

void TcpLink::returnReadSide() {
    if (readState == ReadState::OPEN) {
        try {
            socket->arm(readerPoll, SOCKET_TAG, true);
            return;
        } catch (const Exception& e) {
            readState = ReadState::FAILED;
            readFailure = e.getMessage();
        }
    }
    // An end leaves the socket readable, but a failure may leave nothing to read.
    readerWake.notify();
}

bool TcpLink::readUntilEnd(TcpConnector& owner, std::string& failure) {
    platform::ReadyPoll::Ready ready[2];
    for (;;) {
        readerPoll.wait(ready, 2, -1);
        std::lock_guard<std::mutex> reading(readLock);
        drain(owner);
        if (readState != ReadState::OPEN) {
            failure = readFailure;
            return readState == ReadState::FAILED;
        }
        socket->arm(readerPoll, SOCKET_TAG, true);
    }
}

void TcpLink::drain(TcpConnector& owner) {
    try {
        // Until a receive leaves room in the buffer: then the socket most likely has nothing more, and
        // anything that came meanwhile wakes the next poll.
        bool full = true;
        while (full && readState == ReadState::OPEN) {
            int32_t received;
            try {
                received = socket->receiveWithoutWaiting(receiveBuffer.data(),
                                                         static_cast<int32_t>(receiveBuffer.size()));
            } catch (const NetException&) {
                // A receive error ends the stream as a close by the peer would, the cut-off line with it.
                partLine.clear();
                received = 0;
            }
            if (received == Socket::NOTHING_WAITING) {
                return;
            }
            if (received == 0) {
                readState = ReadState::ENDED;
                // A last line without line feed is a line as well.
                if (!partLine.empty()) {
                    std::string last;
                    last.swap(partLine);
                    handLine(owner, last);
                }
                return;
            }
            full = static_cast<std::size_t>(received) == receiveBuffer.size();
            const char* next = receiveBuffer.data();
            const char* const end = next + received;
            while (next != end) {
                const char* feed = std::find(next, end, '\n');
                const std::size_t length = static_cast<std::size_t>(feed - next);
                // Bounded like the service's own lines, so that a peer that never sends a line feed
                // cannot make the buffer grow without limit.
                if (partLine.size() + length > LineReader::MAX_LINE_LENGTH) {
                    throw ClientException(std::string("line too long"));
                }
                partLine.append(next, length);
                if (feed == end) {
                    break;
                }
                handLine(owner, partLine);
                partLine.clear();
                next = feed + 1;
            }
        }
    } catch (const Exception& e) {
        readState = ReadState::FAILED;
        readFailure = e.getMessage();
    } catch (const std::exception& e) {
        readState = ReadState::FAILED;
        readFailure = e.what();
    }
}

void TcpLink::handLine(TcpConnector& owner, const std::string& line) {
    std::istringstream in(line);
    owner.handleReceivedXml(*this, parser.parse(in)->getMainElement());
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
