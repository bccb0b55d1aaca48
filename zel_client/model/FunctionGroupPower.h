#pragma once

#include <mutex>

#include "vorn/core/Pointer.h"
#include "vorn/thread/ListenerManager.h"
#include "vorn/xml/XmlElement.h"
#include "zel_client/model/FunctionGroup.h"
#include "zel_client/model/FunctionGroupPowerListener.h"

namespace zel_client {

// A system's track power: the state the service reported last, switching it, and the reports of power
// changes and short circuits to the listeners. A change that a reply brings is told on the thread
// that made the request, before the request returns; events are told on the connector's event
// dispatcher thread.
class FunctionGroupPower : public FunctionGroup, public vorn::ListenerManager<FunctionGroupPowerListener> {
public:
    // Asks the service for the power state at once; the element is not read. The request's failures
    // leave the constructor.
    FunctionGroupPower(vorn::Pointer<DigitalSystem> digitalSystem, vorn::Pointer<vorn::XmlElement> element);
    ~FunctionGroupPower() override;

    // The state last reported (true: on); sends nothing.
    bool isPower();
    // Sends nothing when on is the state last reported, else sendPower(on).
    void setPower(bool on);
    // Asks the service to switch the power and takes the state it answers.
    void sendPower(bool on);
    // Asks the service for the power state.
    void queryPower();

    // Takes the state of a Power element, telling the listeners when it changed.
    void parsePower(vorn::Pointer<vorn::XmlElement> element);
    // Tells the listeners of a ShortCircuit element's state; the power state is not touched.
    void parseShortCircuit(vorn::Pointer<vorn::XmlElement> element);

    // Routed here by the system.
    void notifyPowerEvent(vorn::Pointer<vorn::XmlElement> element);
    void notifyShortCircuit(vorn::Pointer<vorn::XmlElement> element);
    // The system has restarted: the power state is asked for again. A system that refuses the question
    // (it did not come up) has no power on: the state becomes off.
    void notifyRestart();

private:
    // Takes the state, telling the listeners when it changed.
    void keepPower(bool on);
    // Sends the request, takes the Power element of its reply.
    void requestPower(vorn::Pointer<vorn::XmlElement> request);

    std::mutex stateLock;
    bool power;
};

} // namespace zel_client
