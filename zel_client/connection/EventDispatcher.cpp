/*
 * Runs on the thread TcpConnector starts for each link and hands the reader's Event elements to
 * the connector's listeners in order. push counts an event before queuing it; run lowers the count
 * after each delivery, and awaitDelivered waits for zero. However run ends, it marks itself ended
 * and frees any waiter. An exception escaping its loop is reported to the connector as a failure
 * of the link.
 */
#include "zel_client/connection/EventDispatcher.h"

#include <exception>
#include <string>

#include "vorn/thread/InterruptException.h"
#include "vorn/thread/Thread.h"
#include "zel_client/connection/TcpConnector.h"
#include "zel_client/connection/TcpLink.h"
#include "zel_client/errors/CommunicationException.h"

namespace vorn {

Logger EventDispatcher::logger = Logger::getInstance(Logger::ERROR, "EventDispatcher");

EventDispatcher::EventDispatcher(TcpConnector* owner, TcpLink* eventLink)
    : connector(owner), link(eventLink) {}

EventDispatcher::~EventDispatcher() = default;

void EventDispatcher::push(Pointer<XmlElement> event) {
    {
        // The count rises before the event is queued, so awaitDelivered cannot see zero while an
        // event sits in the queue uncounted.
        std::lock_guard<std::mutex> lock(deliveryLock);
        ++undelivered;
    }
    queue.push(event);
    queueSignal.notify();
}

void EventDispatcher::awaitDelivered() {
    std::unique_lock<std::mutex> lock(deliveryLock);
    // Checking ended as well keeps a waiter from blocking forever when the thread stops with
    // events still queued.
    delivered.wait(lock, [this] { return undelivered == 0 || ended; });
}

void EventDispatcher::run() {
    // Sets ended and wakes the waiters on every way out of run, returns and exceptions alike.
    struct End {
        EventDispatcher& dispatcher;
        ~End() {
            {
                std::lock_guard<std::mutex> lock(dispatcher.deliveryLock);
                dispatcher.ended = true;
            }
            dispatcher.delivered.notify_all();
        }
    } end{*this};
    std::string failure;
    try {
        for (;;) {
            if (Thread::isCurrentInterrupted() || !link->open) {
                return;
            }
            try {
                queueSignal.wait();
            } catch (const InterruptException&) {
                return;
            }
            while (!queue.empty()) {
                Pointer<XmlElement> event = queue.front();
                try {
                    connector->handleEventXml(event);
                } catch (...) {
                    // A listener's failure costs this one event, not the connection nor the events
                    // that follow.
                }
                // The event leaves the queue only after its delivery has been tried.
                queue.pop();
                {
                    std::lock_guard<std::mutex> lock(deliveryLock);
                    --undelivered;
                }
                delivered.notify_all();
            }
        }
    } catch (const Exception& e) {
        failure = e.getMessage();
    } catch (const std::exception& e) {
        failure = e.what();
    }
    // Only a failure of the dispatcher itself gets here.
    connector->handleCommunicationException(
        *link, DynamicPointer<CommunicationException>(new CommunicationException(failure)));
}

} // namespace vorn
