#include "zel_client/connection/TcpConnector.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <sstream>
#include <utility>

#include "vorn/core/Exception.h"
#include "vorn/net/IpAddress.h"
#include "vorn/net/Socket.h"
#include "vorn/thread/InterruptException.h"
#include "vorn/thread/Synchronizer.h"
#include "vorn/thread/Thread.h"
#include "vorn/xml/XmlBuilder.h"
#include "zel_client/connection/EventDispatcher.h"
#include "zel_client/connection/TcpReader.h"

namespace vorn {

namespace {

// The connectors whose listeners are being called on this thread, innermost last.
thread_local std::vector<const TcpConnector*> callingListeners;

// Waits for a connection's thread even when the caller is interrupted meanwhile: the thread uses the
// connection and the connector, which must not go before it. The caller's interrupt is kept for its
// own end.
void joinWhateverComes(Thread& thread) {
    if (thread.getState() == Thread::CREATED) {
        // Never started: nothing to wait for.
        return;
    }
    bool interrupted = false;
    for (;;) {
        try {
            thread.join();
            break;
        } catch (const InterruptException&) {
            interrupted = true;
            Thread::clearInterrupt();
        }
    }
    if (interrupted) {
        Thread::currentThread().interrupt();
    }
}

} // namespace

Logger TcpConnector::logger = Logger::getInstance(Logger::ERROR, "TcpConnector");

TcpConnector::TcpConnector(std::string hostName, unsigned int portNumber)
    : host(std::move(hostName)), port(portNumber) {}

TcpConnector::~TcpConnector() {
    try {
        close(currentLink());
        reapRetired(mayJoin());
    } catch (...) {
        // A destructor ends quietly.
    }
}

template <class Call> void TcpConnector::notify(Call call) {
    callingListeners.push_back(this);
    struct Leave {
        ~Leave() { callingListeners.pop_back(); }
    } leave;
    notifyListeners(call);
}

void TcpConnector::connect() {
    if (isConnected()) {
        disconnect();
    }
    reapRetired(mayJoin());
    Pointer<Socket> socket = DynamicPointer<Socket>(new Socket());
    try {
        socket->connect(IpAddress(host), port, CONNECT_TIMEOUT);
    } catch (const NetException& e) {
        if (e.getErrorCode() == ETIMEDOUT) {
            throw CommunicationException(e.getMessage());
        }
        throw;
    }
    Pointer<TcpLink> fresh = DynamicPointer<TcpLink>(new TcpLink(socket));
    fresh->dispatcher = DynamicPointer<EventDispatcher>(new EventDispatcher(this, ~fresh));
    fresh->dispatcherThread = DynamicPointer<Thread>(new Thread(Pointer<Runnable>(fresh->dispatcher)));
    fresh->readerThread =
        DynamicPointer<Thread>(new Thread(DynamicPointer<Runnable>(new TcpReader(this, ~fresh))));
    Pointer<TcpLink> previous;
    std::exception_ptr notStarted;
    {
        // The threads run before another thread can see the connection: one that closes it at once
        // then finds threads to wait for, none that start after it has gone.
        std::lock_guard<std::mutex> lock(stateLock);
        try {
            fresh->dispatcherThread->start();
            fresh->readerThread->start();
            previous = link;
            link = fresh;
        } catch (...) {
            notStarted = std::current_exception();
        }
    }
    if (notStarted) {
        close(fresh);
        std::rethrow_exception(notStarted);
    }
    // Whatever happens from here on, the connection's end is reported in the end.
    struct Announce {
        TcpLink& announced;
        ~Announce() { announced.announce(); }
    } announce{*fresh};
    // Another thread connected meanwhile: the last connect wins.
    close(previous);
    notify([](ConnectorListener& listener) { listener.notifyConnect(); });
}

void TcpConnector::disconnect() {
    close(currentLink());
}

bool TcpConnector::isClosed() {
    return isOver(currentLink());
}

bool TcpConnector::isOver(const Pointer<TcpLink>& connection) {
    return connection.isNull() || connection->isOver();
}

bool TcpConnector::isConnected() {
    Pointer<TcpLink> current = currentLink();
    return !current.isNull() && current->open;
}

Pointer<XmlElement> TcpConnector::sendXml(Pointer<XmlElement> request, uint32_t timeout) {
    Synchronizer exclusive(requestLock);
    try {
        std::ostringstream line;
        XmlBuilder(request).build(line);
        line << "\r\n";
        // A connection that is known to be over answers nothing: the request fails at once instead of
        // waiting its time-out.
        Pointer<TcpLink> current = currentLink();
        if (isOver(current)) {
            throw TcpLink::closedFailure();
        }
        uint64_t number = current->writeRequest(line.str());
        if (number == 0 && isOver(current)) {
            throw TcpLink::closedFailure();
        }
        return current->awaitAnswer(*this, number, timeout);
    } catch (const Exception& e) {
        throw CommunicationException(e.getMessage());
    } catch (const std::exception& e) {
        throw CommunicationException(e.what());
    }
}

std::string TcpConnector::getLocation() {
    return host;
}

void TcpConnector::handleReceivedXml(TcpLink& source, Pointer<XmlElement> element) {
    if (element->getName() == "Event") {
        source.dispatcher->push(element);
    } else {
        source.takeAnswer(element);
    }
}

void TcpConnector::handleEventXml(Pointer<XmlElement> element) {
    notify([&element](ConnectorListener& listener) { listener.notifyEvent(element); });
}

void TcpConnector::handleDisconnect(TcpLink& source) {
    source.awaitAnnounced();
    if (source.disconnectReported.exchange(true)) {
        return;
    }
    try {
        notify([](ConnectorListener& listener) { listener.notifyDisconnect(); });
    } catch (...) {
        // The connection is over whatever a listener makes of it.
    }
}

void TcpConnector::handleCommunicationException(TcpLink& source, Pointer<CommunicationException> e) {
    source.awaitAnnounced();
    try {
        notify([&e](ConnectorListener& listener) { listener.notifyCommunicationException(e); });
    } catch (...) {
        // The connection is closed all the same.
    }
    Pointer<TcpLink> failed;
    {
        std::lock_guard<std::mutex> lock(stateLock);
        if (~this->link == &source) {
            failed = this->link;
        }
    }
    close(failed);
    handleDisconnect(source);
}

void TcpConnector::close(Pointer<TcpLink> closing) {
    if (closing.isNull() || !closing->open.exchange(false)) {
        return;
    }
    // Wakes the reader's receive (and a send that waits for room); the reader then ends as after a
    // close by the peer.
    closing->socket->shutdown();
    if (mayJoin()) {
        try {
            joinAndRelease(*closing);
            return;
        } catch (...) {
            std::lock_guard<std::mutex> lock(stateLock);
            retired.push_back(closing);
            throw;
        }
    }
    if (Thread::currentThread() != *closing->dispatcherThread) {
        closing->dispatcherThread->interrupt();
    }
    // On the dispatcher itself an interrupt would also fail whatever the listener that closed goes on
    // to do (a request on a new connection, say); the dispatcher sees the closed connection instead
    // once its queue has run empty.
    std::lock_guard<std::mutex> lock(stateLock);
    retired.push_back(closing);
}

void TcpConnector::joinAndRelease(TcpLink& closed) {
    // The reader first, so that every event it read is queued before the dispatcher is stopped.
    joinWhateverComes(*closed.readerThread);
    closed.dispatcherThread->interrupt();
    joinWhateverComes(*closed.dispatcherThread);
    closed.release();
}

bool TcpConnector::mayJoin() {
    if (std::find(callingListeners.begin(), callingListeners.end(), this) != callingListeners.end()) {
        return false;
    }
    Thread self = Thread::currentThread();
    std::lock_guard<std::mutex> lock(stateLock);
    auto runsOn = [&self](const Pointer<TcpLink>& candidate) {
        return !candidate.isNull() &&
               (self == *candidate->readerThread || self == *candidate->dispatcherThread);
    };
    return !runsOn(link) && std::none_of(retired.begin(), retired.end(), runsOn);
}

void TcpConnector::reapRetired(bool all) {
    std::vector<Pointer<TcpLink>> closed;
    {
        std::lock_guard<std::mutex> lock(stateLock);
        closed.swap(retired);
    }
    std::vector<Pointer<TcpLink>> waiting;
    std::exception_ptr failure;
    for (Pointer<TcpLink>& candidate : closed) {
        bool ended = candidate->readerThread->getState() == Thread::FINISHED &&
                     candidate->dispatcherThread->getState() == Thread::FINISHED;
        if (failure || !(all || ended)) {
            waiting.push_back(candidate);
            continue;
        }
        try {
            joinAndRelease(*candidate);
        } catch (...) {
            failure = std::current_exception();
            waiting.push_back(candidate);
        }
    }
    {
        std::lock_guard<std::mutex> lock(stateLock);
        retired.insert(retired.end(), waiting.begin(), waiting.end());
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

Pointer<TcpLink> TcpConnector::currentLink() {
    std::lock_guard<std::mutex> lock(stateLock);
    return link;
}

} // namespace vorn
