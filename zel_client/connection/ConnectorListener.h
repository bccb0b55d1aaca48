#pragma once

#include "vorn/core/Pointer.h"
#include "vorn/xml/XmlElement.h"

namespace vorn {

class CommunicationException;

// The callbacks of a Connector. Each runs while the connector's listener set is locked, so no two of
// one connector overlap.
class ConnectorListener {
public:
    // One received Event element, whole; on the connector's event dispatcher thread.
    virtual void notifyEvent(Pointer<XmlElement> event) = 0;
    // The connection has been made; on the thread that called connect().
    virtual void notifyConnect() = 0;
    // The connection has ended; once per connection.
    virtual void notifyDisconnect() = 0;
    // The connection failed; e carries the failure's text. notifyDisconnect follows.
    virtual void notifyCommunicationException(Pointer<CommunicationException> e) = 0;

    virtual ~ConnectorListener() = default;
};

} // namespace vorn
