#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vorn/core/Pointer.h"
#include "vorn/log/Logger.h"
#include "vorn/thread/ListenerManager.h"
#include "vorn/xml/XmlElement.h"

namespace zel_client {

class FunctionGroupControl;
class LocoDecoderListener;
class LocoProtocol;

// One locomotive of a digital system: its address and protocol and the state the service reported
// last. A setter sends one request only when the asked value differs from that state and never
// changes the state itself: the state comes from the reply, and from the events the control group
// routes here, and every value that changed is told to the listeners. Only the control group makes
// decoders.
//
// Threads: the state has a lock of its own, never held while a request runs or a listener is told. A
// reply or an event is taken part by part (speed, emergency stop, toggle impulse, functions): each part
// is stored and told before the next is read, so a part that fails leaves those before it in place.
class LocoDecoder : public vorn::ListenerManager<LocoDecoderListener> {
public:
    enum LocoDirection : unsigned int { DIRECTION_NONE = 0, DIRECTION_FORWARDS = 1, DIRECTION_REARWARDS = 2 };

    // Asks the service for the locomotive's state at once; when the service does not know it, sends
    // the decoder's own (reset) state. The requests' failures leave the constructor.
    LocoDecoder(vorn::Pointer<FunctionGroupControl> controlGroup, vorn::Pointer<LocoProtocol> locoProtocol,
                uint32_t locoAddress, bool anyProtocol);
    ~LocoDecoder();

    uint32_t getAddress();
    vorn::Pointer<LocoProtocol> getProtocol();
    bool isMultiProtocol();
    uint32_t getSpeedStep();
    // DIRECTION_NONE until the service reports one.
    LocoDirection getDirection();
    bool isEmergencyStop();
    bool isToggleImpulse();
    // ZelInvalidFunctionIdException for an id not below the protocol's function count.
    uint32_t getFunction(uint32_t functionId);

    // Nothing while the control group is in halt mode (whatever the step) or for the current step;
    // ZelInvalidSpeedException above the protocol's highest step; else sends the step with the current
    // direction.
    void setSpeedStep(uint32_t speedStep);
    // Nothing for the current direction; else sends it with the current step. Halt mode does not apply.
    void setDirection(LocoDirection direction);
    // The id is checked first (ZelInvalidFunctionIdException), then nothing for the current value.
    void setFunction(uint32_t functionId, uint32_t value);
    void setToggleImpulse(bool toggleImpulse);
    void setEmergencyStop(bool emergencyStop);

    // Takes another protocol of the locomotive's family: the state is reset (nothing is sent) and the
    // listeners hear of the protocol.
    void setProtocol(vorn::Pointer<LocoProtocol> protocol);

    // A Loco element of an event, routed by the control group.
    void notifyLocoEvent(vorn::Pointer<vorn::XmlElement> loco);
    // The system has restarted: asks for the state again (queryLocoData); an error answer resets it.
    // Either way the listeners hear of every value that changed.
    void notifyRestart();

    // Asks the service for the locomotive's state and takes it whole: what the answer leaves out is
    // at rest and off (no speed, no direction, no flag, no function), as the service holds nothing of
    // it. When the answer names no locomotive, the service learns the decoder at rest. The listeners
    // hear of every value that changed; the request's failures pass on.
    void queryLocoData();

private:
    // Sets the reset state; the caller holds stateLock.
    void init();
    vorn::Pointer<vorn::XmlElement> createLocoXmlElement();
    static std::string createDirectionXml(LocoDirection direction);
    // A Set holding this decoder's Loco element, which it returns for the caller to fill.
    vorn::Pointer<vorn::XmlElement> createSetRequest(vorn::Pointer<vorn::XmlElement>& loco);

    void sendSpeedStep(uint32_t speedStep, LocoDirection direction);
    void sendFunction(uint32_t functionId, uint32_t value);
    void sendToggleImpulse(bool toggleImpulse);
    void sendEmergencyStop(bool emergencyStop);
    void sendLocoData();
    // Sends a Set request and takes the Loco element of its reply, which must be there.
    void sendXml(vorn::Pointer<vorn::XmlElement> request);

    // whole: the element is the locomotive's whole state, what it leaves out is reset; otherwise it
    // holds changes only.
    void parseLocoData(vorn::Pointer<vorn::XmlElement> loco, bool whole);
    void parseSpeed(vorn::Pointer<vorn::XmlElement> speed, bool whole);
    // Stores the step, and the direction when withDirection, and tells a change; base, when given,
    // must be the protocol's highest step.
    void storeSpeed(uint32_t step, LocoDirection newDirection, bool withDirection,
                    std::optional<uint32_t> base);
    // Returns the function's id.
    uint32_t parseFunction(vorn::Pointer<vorn::XmlElement> function);
    void storeFunction(uint32_t functionId, uint32_t value);
    // Stores a flag (emergencyStop or toggleImpulse); true when it changed.
    bool storeFlag(bool LocoDecoder::*flag, bool on);
    // ZelInvalidSpeedBaseException unless base is the protocol's highest step; the caller holds stateLock.
    void checkSpeedBase(uint32_t base);
    // ZelInvalidFunctionIdException unless the id is in the table; the caller holds stateLock.
    void checkFunctionId(uint32_t functionId);

    vorn::Pointer<LocoDecoder> self();

    const vorn::Pointer<FunctionGroupControl> group;
    const uint32_t address;
    const bool multiProtocol;

    // Guards the protocol and the state, the function table included.
    std::mutex stateLock;
    vorn::Pointer<LocoProtocol> protocol;
    uint32_t speedStep;
    LocoDirection direction;
    bool emergencyStop;
    bool toggleImpulse;
    std::vector<uint32_t> functions;

    static vorn::Logger logger;
};

} // namespace zel_client

// The listener interface names LocoDirection, so it comes after the class.
#include "zel_client/model/LocoDecoderListener.h"
