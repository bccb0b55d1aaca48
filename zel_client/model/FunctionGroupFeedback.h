#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "vorn/core/Pointer.h"
#include "vorn/xml/XmlElement.h"
#include "zel_client/model/Feedback.h"
#include "zel_client/model/FeedbackBus.h"
#include "zel_client/model/FunctionGroup.h"
#include "zel_client/model/ObjectCache.h"

namespace zel_client {

// The feedback contacts of a digital system: its feedback busses, one contact object per bus and
// address in a cache that only grows, and the routing of Feedback events and restarts to the cached
// contacts. A contact's key is its address followed by the bus id ("5left"); keys compare as text.
//
// Threads: the bus map and the cache each have a lock. The cache's lock is held while a new contact
// reads its value, so an event for it that arrives meanwhile waits and then reaches it. A restart
// calls the contacts on a copy of the cache, without the lock.
class FunctionGroupFeedback : public FunctionGroup {
public:
    // Reads the busses of the FunctionGroup element named "feedback"; a bad bus leaves the constructor.
    FunctionGroupFeedback(vorn::Pointer<DigitalSystem> digitalSystem,
                          vorn::Pointer<vorn::XmlElement> element);
    ~FunctionGroupFeedback() override;

    // Reads the busses again from a new description (a bad one leaves those read before it); cached
    // contacts keep the bus objects they were made with.
    void parse(vorn::Pointer<vorn::XmlElement> element);

    // All busses in ascending id order.
    vorn::Pointer<vorn::Pointer<FeedbackBus>> getFeedbackBusses();
    // ZelInvalidFeedbackBusException for an id the system does not have.
    vorn::Pointer<FeedbackBus> getFeedbackBus(std::string id);
    // The cached contact, made on first use (it reads its value and is cached only when that
    // succeeds). Neither the address nor the bus is checked against the description.
    vorn::Pointer<Feedback> getFeedback(vorn::Pointer<FeedbackBus> bus, uint32_t address);
    // The cached contact of a key, null when there is none; sends nothing.
    vorn::Pointer<Feedback> findFeedback(std::string key);
    static std::string createFeedbackKey(vorn::Pointer<FeedbackBus> bus, uint32_t address);

    // A Feedback event: reaches the cached contact; one nobody asked for is passed over.
    void notifyFeedbackEvent(vorn::Pointer<vorn::XmlElement> element);
    // The system has restarted: every cached contact reads its value again, in key order.
    void notifyRestart();

private:
    void parseFeedbackBusses(vorn::Pointer<vorn::XmlElement> element);

    // Guards the bus map.
    std::mutex busLock;
    std::map<std::string, vorn::Pointer<FeedbackBus>> busses;

    ObjectCache<Feedback> contacts;
};

} // namespace zel_client
