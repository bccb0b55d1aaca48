#pragma once

#include <cstdint>
#include <mutex>

#include "vorn/core/Pointer.h"
#include "vorn/log/Logger.h"
#include "vorn/thread/ListenerManager.h"
#include "vorn/xml/XmlElement.h"
#include "zel_client/model/FeedbackListener.h"

namespace zel_client {

class FeedbackBus;
class FunctionGroupFeedback;

// One feedback contact of a digital system, by bus and address: its value as the service reported it
// last, and the highest value seen since it was last read through getMaxValue, so that a contact that
// rose and fell between two reads is still seen once. Only the feedback group makes contacts.
//
// Threads: value and peak have a lock of their own, never held while a request runs or a listener is
// told.
class Feedback : public vorn::ListenerManager<FeedbackListener> {
public:
    // Reads the value from the service at once; the request's failures leave the constructor.
    Feedback(vorn::Pointer<FunctionGroupFeedback> feedbackGroup, vorn::Pointer<FeedbackBus> feedbackBus,
             uint32_t contactAddress);
    ~Feedback();

    uint32_t getAddress();
    vorn::Pointer<FeedbackBus> getBus();
    uint32_t getValue();
    // The larger of the value and the peak since the last call; clears the peak.
    uint32_t getMaxValue();

    // Reads the value again; an error answer sets value and peak to 0 without telling anybody.
    void query();
    // The system has restarted: the same as query.
    void notifyRestart();
    // A Feedback event routed by the feedback group.
    void notifyFeedbackEvent(vorn::Pointer<vorn::XmlElement> element);

private:
    vorn::Pointer<vorn::XmlElement> createFeedbackXmlElement();
    void queryFeedbackData();
    // Takes the element's value; the listeners hear of a change.
    void parseFeedbackData(vorn::Pointer<vorn::XmlElement> element);

    const vorn::Pointer<FunctionGroupFeedback> group;
    const vorn::Pointer<FeedbackBus> bus;
    const uint32_t address;

    // Guards value and peak.
    std::mutex stateLock;
    uint32_t value;
    uint32_t peak;

    static vorn::Logger logger;
};

} // namespace zel_client
