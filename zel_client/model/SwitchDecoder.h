#pragma once

#include <cstdint>
#include <mutex>

#include "vorn/core/Pointer.h"
#include "vorn/log/Logger.h"
#include "vorn/thread/ListenerManager.h"
#include "vorn/xml/XmlElement.h"
#include "zel_client/model/SwitchDecoderListener.h"

namespace zel_client {

class DecoderProtocol;
class FunctionGroupSwitch;

// One accessory decoder (turnout, signal, ...) of a digital system: its address and protocol, the port
// the service reported last and that port's state. setPort asks the service to switch a port, with an
// optional time-out after which the service switches it off again; the state comes only from replies
// and from the events the accessory group routes here. Only the accessory group makes decoders.
//
// Threads: the state has a lock of its own, never held while a request runs or a listener is told.
class SwitchDecoder : public vorn::ListenerManager<SwitchDecoderListener> {
public:
    // Asks the service for the decoder's state at once; the request's failures leave the constructor.
    SwitchDecoder(vorn::Pointer<FunctionGroupSwitch> switchGroup,
                  vorn::Pointer<DecoderProtocol> decoderProtocol, uint32_t decoderAddress);
    ~SwitchDecoder();

    uint32_t getAddress();
    vorn::Pointer<DecoderProtocol> getProtocol();
    // The state the service reported for the last port; 0 at first.
    uint32_t getPortState();
    // A copy of the port the service reported last; null while it reported none.
    vorn::Pointer<unsigned int> getLastPort();

    // Switches the port to the state; a timeout other than 0 (milliseconds) has the service switch it
    // off again after that time. The answer's state is taken and told before this returns.
    void setPort(uint32_t port, uint32_t state, uint32_t timeout);
    void sendPort(uint32_t port, uint32_t state, uint32_t timeout);
    // Asks the service for the state; an answer without Decoder changes nothing.
    void queryDecoderData();
    // Takes a reported state and, when the element has one, port; the listeners hear of a change.
    // A state while no port was ever reported is kept but told to nobody: there is no port to name.
    void parseDecoderData(vorn::Pointer<vorn::XmlElement> decoderElement);

    // A Decoder event routed by the accessory group.
    void notifyDecoderEvent(vorn::Pointer<vorn::XmlElement> decoderElement);
    // The system has restarted: asks for the state again; an error answer makes the state unknown
    // (0, no port) without telling anybody.
    void notifyRestart();

private:
    vorn::Pointer<vorn::XmlElement> createDecoderXmlElement();
    // Sends a Set request and takes the Decoder element of its reply, which must be there.
    void sendXml(vorn::Pointer<vorn::XmlElement> request);

    const vorn::Pointer<FunctionGroupSwitch> group;
    const vorn::Pointer<DecoderProtocol> protocol;
    const uint32_t address;

    // Guards the state and the port.
    std::mutex stateLock;
    uint32_t portState;
    bool portKnown;
    uint32_t lastPort;

    static vorn::Logger logger;
};

} // namespace zel_client
