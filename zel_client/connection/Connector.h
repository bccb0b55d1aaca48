#pragma once

#include <cstdint>
#include <string>

#include "vorn/core/Pointer.h"
#include "vorn/thread/ListenerManager.h"
#include "vorn/xml/XmlElement.h"
#include "zel_client/connection/ConnectorListener.h"

namespace vorn {

// A connection that carries XML requests, each with one answer, and events from the peer, which it
// hands to its listeners.
class Connector : public ListenerManager<ConnectorListener> {
public:
    virtual ~Connector();

    virtual void connect() = 0;
    virtual void disconnect() = 0;
    virtual bool isConnected() = 0;
    // The connection is known to be over (never made, closed by this side, or its end seen): no
    // request can be answered.
    virtual bool isClosed() = 0;
    // Sends the request and returns its answer; timeout in milliseconds.
    virtual Pointer<XmlElement> sendXml(Pointer<XmlElement> request, uint32_t timeout) = 0;
    // Where the connection goes.
    virtual std::string getLocation() = 0;
};

} // namespace vorn
