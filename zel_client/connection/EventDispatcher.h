#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "vorn/core/Pointer.h"
#include "vorn/core/Runnable.h"
#include "vorn/log/Logger.h"
#include "vorn/thread/Event.h"
#include "vorn/thread/SafeQueue.h"
#include "vorn/xml/XmlElement.h"

namespace vorn {

class TcpConnector;
class TcpLink;

// The thread body that hands a connection's events to the connector's listeners, oldest first, so
// that a listener may send requests while the reader thread goes on reading their answers.
class EventDispatcher : public Runnable {
public:
    // Neither pointer owns: the connector keeps the link, and both outlive this thread.
    EventDispatcher(TcpConnector* owner, TcpLink* eventLink);
    ~EventDispatcher() override;

    // Queues one Event element and wakes the thread; called by the reader thread.
    void push(Pointer<XmlElement> event);

    // Waits until every event queued so far has been delivered, or the thread has ended; so that the
    // end of a connection reaches the listeners after its events.
    void awaitDelivered();

    // Until interrupted or the connection is closed. Events queued before that are still delivered.
    // Whatever a listener throws drops that event only.
    void run() override;

private:
    TcpConnector* connector;
    TcpLink* link;
    Event queueSignal;
    SafeQueue<Pointer<XmlElement>> queue;

    std::mutex deliveryLock;
    std::condition_variable delivered;
    // Events queued and not yet delivered.
    std::size_t undelivered = 0;
    bool ended = false;

    static Logger logger;
};

} // namespace vorn
