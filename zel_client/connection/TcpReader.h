#pragma once

#include "vorn/core/Runnable.h"
#include "vorn/log/Logger.h"

namespace vorn {

class TcpConnector;
class TcpLink;

// The thread body that reads a connection between requests (TcpLink::readUntilEnd) and reports its
// end: each line one XML element, an Event for the event dispatcher, anything else the answer to a
// request. Lines are bounded like the service's own; a longer one, or one that does not parse, fails
// the connection.
class TcpReader : public Runnable {
public:
    // Neither pointer owns: the connector keeps the link, and both outlive this thread.
    TcpReader(TcpConnector* owner, TcpLink* readLink);
    ~TcpReader() override;

    void run() override;

private:
    TcpConnector* connector;
    TcpLink* link;

    static Logger logger;
};

} // namespace vorn
