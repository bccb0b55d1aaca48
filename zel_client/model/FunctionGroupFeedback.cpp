/*
 * Keeps the system's busses in a map keyed by id, rebuilt from each feedback description, and a
 * cache of contacts keyed by address and bus id. getFeedback and notifyFeedbackEvent both build
 * the key with createFeedbackKey, so an event reaches the contact a program obtained. Restarts
 * walk a snapshot of the cache.
 */
#include "zel_client/model/FunctionGroupFeedback.h"

#include "vorn/text/DataConverter.h"
#include "zel_client/errors/ZelInvalidFeedbackBusException.h"
#include "zel_client/model/Feedback.h"
#include "zel_client/model/FeedbackBus.h"
#include "zel_client/model/ZelXmlReader.h"

namespace zel_client {

using vorn::Pointer;
using vorn::XmlElement;

FunctionGroupFeedback::FunctionGroupFeedback(Pointer<DigitalSystem> digitalSystem,
                                             Pointer<XmlElement> element)
    : FunctionGroup(digitalSystem) {
    parseFeedbackBusses(element);
}

FunctionGroupFeedback::~FunctionGroupFeedback() = default;

// ---- busses ----

void FunctionGroupFeedback::parse(Pointer<XmlElement> element) {
    parseFeedbackBusses(element);
}

void FunctionGroupFeedback::parseFeedbackBusses(Pointer<XmlElement> element) {
    // The lock is held over the whole rebuild, so readers wait while it runs; a later bus with a
    // repeated id replaces the earlier one.
    std::lock_guard<std::mutex> lock(busLock);
    busses.clear();
    vorn::XmlElementIterator children = element->getElementIterator("FeedbackBus");
    while (children.hasMore()) {
        Pointer<FeedbackBus> bus = vorn::DynamicPointer<FeedbackBus>(new FeedbackBus(children.next()));
        busses[bus->getId()] = bus;
    }
}

Pointer<Pointer<FeedbackBus>> FunctionGroupFeedback::getFeedbackBusses() {
    std::lock_guard<std::mutex> lock(busLock);
    return vorn::DataConverter::mapValuesToArray(busses);
}

Pointer<FeedbackBus> FunctionGroupFeedback::getFeedbackBus(std::string id) {
    std::lock_guard<std::mutex> lock(busLock);
    auto found = busses.find(id);
    if (found == busses.end()) {
        throw ZelInvalidFeedbackBusException(id);
    }
    return found->second;
}

// ---- contacts ----

std::string FunctionGroupFeedback::createFeedbackKey(Pointer<FeedbackBus> bus, uint32_t address) {
    // Address 12 on bus "left" gives "12left", which sorts before "5left".
    return vorn::DataConverter::toStr(address) + bus->getId();
}

Pointer<Feedback> FunctionGroupFeedback::getFeedback(Pointer<FeedbackBus> bus, uint32_t address) {
    return contacts.obtain(createFeedbackKey(bus, address), [&] {
        return vorn::DynamicPointer<Feedback>(
            new Feedback(vorn::StaticPointer<FunctionGroupFeedback>(this), bus, address));
    });
}

Pointer<Feedback> FunctionGroupFeedback::findFeedback(std::string key) {
    return contacts.find(key);
}

// ---- events ----

void FunctionGroupFeedback::notifyFeedbackEvent(Pointer<XmlElement> element) {
    // A bus id not in the current map throws ZelInvalidFeedbackBusException out of the event.
    Pointer<FeedbackBus> bus = getFeedbackBus(ZelXmlReader::requireAttribute(element, "Bus"));
    const uint32_t address =
        vorn::DataConverter::toUnsignedInt(ZelXmlReader::requireAttribute(element, "Address"));
    // Waits while a contact is being made.
    Pointer<Feedback> contact = findFeedback(createFeedbackKey(bus, address));
    // The key holds only the bus id, so a contact made with a bus object from an earlier
    // description is still found.
    if (!contact.isNull()) {
        contact->notifyFeedbackEvent(element);
    }
}

void FunctionGroupFeedback::notifyRestart() {
    // Each contact's query catches error answers itself, so one failing contact does not stop the
    // walk; any other exception does.
    for (const Pointer<Feedback>& contact : contacts.all()) {
        contact->notifyRestart();
    }
}

} // namespace zel_client
