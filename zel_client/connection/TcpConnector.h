#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "vorn/core/Pointer.h"
#include "vorn/log/Logger.h"
#include "vorn/thread/Mutex.h"
#include "vorn/xml/XmlElement.h"
#include "zel_client/connection/Connector.h"
#include "zel_client/connection/TcpLink.h"
#include "zel_client/errors/CommunicationException.h"

namespace vorn {

// The client end of a ZEL connection over TCP: each request one XML element written as one line and
// answered by one line; Event lines go to the listeners on a thread of their own, the event
// dispatcher. The caller of a request reads the connection until its answer has come; a reader thread
// reads it between requests. One request is in flight at a time.
//
// Threads: notifyConnect runs on the caller of connect(), notifyEvent on the event dispatcher,
// notifyDisconnect on the reader when its read ends (also after disconnect() from any thread), once
// per connection and never before that connection's notifyConnect. disconnect() and connect() may be
// called from a listener or from the connector's own threads: the threads of the connection they
// close are then joined by the next connect() or the destructor. The connector itself must not be
// destroyed by one of those calls.
class TcpConnector : public Connector {
public:
    // How long connect() waits for the peer to answer.
    static const uint32_t CONNECT_TIMEOUT = 5000;

    // Nothing is resolved or opened yet.
    TcpConnector(std::string hostName, unsigned int portNumber);
    // Closes the connection and joins the threads; the reader still tells the listeners.
    ~TcpConnector() override;

    // Closes an open connection first (its listeners hear notifyDisconnect), then connects. NetException
    // when the host is unknown or refuses, CommunicationException when it does not answer within
    // CONNECT_TIMEOUT; then nothing is started and no listener called.
    void connect() override;
    // Nothing when not connected. Where it may wait for the connection's threads it does so even when
    // the calling thread is interrupted; the interrupt stays set.
    void disconnect() override;
    // From connect() until this side closes the connection; an end seen by the reader leaves it true.
    bool isConnected() override;
    // No connection, one closed by this side, or one whose end the reader has seen.
    bool isClosed() override;
    // Writes the request as one line and waits for its answer; every failure (no answer in time, an
    // interrupt of the waiting thread, ...) leaves as CommunicationException. A request without a
    // connection, on one closed by this side or on one whose end the reader has seen fails at once
    // (also while it waits), with the system's text for a connection that is not there.
    Pointer<XmlElement> sendXml(Pointer<XmlElement> request, uint32_t timeout) override;
    // The host exactly as given.
    std::string getLocation() override;

    // Called by the connection's threads; handleReceivedXml by whichever thread reads the connection
    // (a request's caller as well), in the order the lines arrive.
    void handleReceivedXml(TcpLink& source, Pointer<XmlElement> element);
    void handleEventXml(Pointer<XmlElement> element);
    void handleDisconnect(TcpLink& source);
    void handleCommunicationException(TcpLink& source, Pointer<CommunicationException> e);

private:
    // Closes the connection: its socket is shut down, which ends its reader, and its dispatcher is
    // interrupted. Their threads are joined now when the caller may wait for them, else later.
    void close(Pointer<TcpLink> link);
    // Whether the calling thread may wait for the connector's threads: it is none of them, and no
    // listener call of this connector runs on it (the reader needs the listener set to end).
    bool mayJoin();
    // Joins and frees the closed connections whose threads have ended; with all, also waits for them.
    void reapRetired(bool all);
    static void joinAndRelease(TcpLink& link);
    Pointer<TcpLink> currentLink();
    static bool isOver(const Pointer<TcpLink>& connection);
    template <class Call> void notify(Call call);

    const std::string host;
    const uint32_t port;
    // Held for the whole of one request.
    Mutex requestLock;
    // Guards link and retired.
    std::mutex stateLock;
    // The latest connection; null before the first connect().
    Pointer<TcpLink> link;
    // Closed connections whose threads are still to be joined.
    std::vector<Pointer<TcpLink>> retired;

    static Logger logger;
};

} // namespace vorn
