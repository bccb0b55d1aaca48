/*
 * Keeps one contact's last reported value and a peak that only rises until getMaxValue reads and
 * clears it. The constructor and query() both go through queryFeedbackData, which sends a Query
 * for this bus and address through the feedback group. Replies and routed events both end in
 * parseFeedbackData, which updates the pair under stateLock and then, outside the lock, tells the
 * listeners when the value differs.
 */
#include "zel_client/model/Feedback.h"

#include "vorn/text/DataConverter.h"
#include "zel_client/errors/ZelServiceException.h"
#include "zel_client/model/FeedbackBus.h"
#include "zel_client/model/FunctionGroupFeedback.h"

namespace zel_client {

using vorn::Pointer;
using vorn::XmlElement;

vorn::Logger Feedback::logger = vorn::Logger::getInstance(vorn::Logger::ERROR, "Feedback");

Feedback::Feedback(Pointer<FunctionGroupFeedback> feedbackGroup, Pointer<FeedbackBus> feedbackBus,
                   uint32_t contactAddress)
    : group(feedbackGroup), bus(feedbackBus), address(contactAddress), value(0), peak(0) {
    queryFeedbackData();
}

Feedback::~Feedback() = default;

uint32_t Feedback::getAddress() {
    return address;
}

Pointer<FeedbackBus> Feedback::getBus() {
    return bus;
}

uint32_t Feedback::getValue() {
    std::lock_guard<std::mutex> lock(stateLock);
    return value;
}

uint32_t Feedback::getMaxValue() {
    std::lock_guard<std::mutex> lock(stateLock);
    // With value 3 and peak 7 this returns 7 and clears the peak; the next call, with no new
    // reading, returns 3.
    const uint32_t highest = value > peak ? value : peak;
    peak = 0;
    return highest;
}

Pointer<XmlElement> Feedback::createFeedbackXmlElement() {
    Pointer<XmlElement> element = vorn::DynamicPointer<XmlElement>(new XmlElement("Feedback"));
    element->addAttribute("Address", vorn::DataConverter::toStr(address));
    element->addAttribute("Bus", bus->getId());
    return element;
}

void Feedback::queryFeedbackData() {
    Pointer<XmlElement> request = vorn::DynamicPointer<XmlElement>(new XmlElement("Query"));
    request->addElement(createFeedbackXmlElement());
    Pointer<XmlElement> reply = group->sendXml(request);
    Pointer<XmlElement> element = reply->getElement("Feedback");
    // A reply without a Feedback element leaves value and peak as they were.
    if (!element.isNull()) {
        parseFeedbackData(element);
    }
}

void Feedback::parseFeedbackData(Pointer<XmlElement> element) {
    const uint32_t newValue = vorn::DataConverter::toUnsignedInt(element->getFirstValue());
    bool changed;
    {
        std::lock_guard<std::mutex> lock(stateLock);
        changed = newValue != value;
        value = newValue;
        if (newValue > peak) {
            peak = newValue;
        }
    }
    // stateLock is released before the listeners run, so a listener may call getValue or
    // getMaxValue without blocking on it.
    if (changed) {
        Pointer<Feedback> contact = vorn::StaticPointer<Feedback>(this);
        notifyListeners([&](FeedbackListener& listener) { listener.notifyValueChanged(contact, newValue); });
    }
}

void Feedback::query() {
    try {
        queryFeedbackData();
    } catch (const ZelServiceException&) {
        std::lock_guard<std::mutex> lock(stateLock);
        value = 0;
        peak = 0;
    }
}

void Feedback::notifyRestart() {
    query();
}

void Feedback::notifyFeedbackEvent(Pointer<XmlElement> element) {
    parseFeedbackData(element);
}

} // namespace zel_client
