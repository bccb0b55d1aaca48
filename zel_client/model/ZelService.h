#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "vorn/core/Pointer.h"
#include "vorn/log/Logger.h"
#include "vorn/thread/ListenerManager.h"
#include "vorn/xml/XmlElement.h"
#include "zel_client/connection/Connector.h"
#include "zel_client/connection/ConnectorListener.h"
#include "zel_client/errors/CommunicationException.h"
#include "zel_client/model/Version.h"
#include "zel_client/model/ZelServiceListener.h"

namespace zel_client {

class DigitalSystem;

// A program's handle on one running ZelService, over a connector made with the service's host and
// port: the connection, the digital systems the service lists when it is made, every request of the
// library with the Errors check of its answer, the routing of events to the systems, and the
// service's own requests, among them its configuration, which is kept once read.
//
// Threads: requests may come from any thread, one is in flight at a time. Events are routed on the
// connector's event dispatcher thread. The systems and the kept configuration each have a lock of
// their own, none held while a listener runs, so a listener may call any operation of the library.
// A system that leaves the map (the connection ended, disconnect, a new connect) is kept alive until
// this object is destroyed, so that the groups a program holds stay valid; it gets no more events, and
// its requests go to whatever connection this object has then.
class ZelService : public vorn::ListenerManager<ZelServiceListener>, public vorn::ConnectorListener {
public:
    static const uint32_t TIMEOUT = 1000;

    // Registers with the connector; does not connect.
    explicit ZelService(vorn::Pointer<vorn::Connector> serverConnector);
    // Leaves the connector; does not disconnect.
    ~ZelService() override;

    // Opens the connection (the listeners hear notifyConnect), then reads the system list and makes
    // the systems. A failure to connect leaves before any listener is called; a failure while reading
    // the list leaves with the connection open and the systems made before it in place.
    void connect();
    // Forgets the systems, then closes the connection; the kept configuration stays.
    void disconnect();
    bool isConnected();
    // The connection is known to be over: every request fails at once, and the states the service
    // reported last may be stale.
    bool isConnectionClosed();
    // Where the connector goes: for a TCP connector the host as it was given.
    std::string getLocation();

    // Sends the request and returns its answer; ZelXmlAttributeMissingException for an answer without
    // Errors, vorn::DataConverterException for an Errors that is no boolean, ZelServiceException for
    // an error answer, vorn::CommunicationException for a time-out or a broken connection.
    vorn::Pointer<vorn::XmlElement> sendXml(vorn::Pointer<vorn::XmlElement> request, uint32_t timeout);

    // The service's own version.
    vorn::Pointer<Version> queryVersion();
    // A Version element: its Text attribute (required) and its text read as a number with two decimals.
    static vorn::Pointer<Version> parseVersion(vorn::Pointer<vorn::XmlElement> element);

    // ZelInvalidSystemIdException for an id the service did not list.
    vorn::Pointer<DigitalSystem> getDigitalSystem(unsigned int systemId);
    // All systems in ascending id order; an array of size 0 when there are none.
    vorn::Pointer<vorn::Pointer<DigitalSystem>> getDigitalSystems();
    // Restarts every system in ascending id order; the first failure ends the loop, except a system
    // that restarted but does not run: the others still restart, and its refusal comes at the end.
    void restartAllDigitalSystems();

    // Asks the service to shut down, or to restart; either ends the connection when the service obeys.
    void shutdown();
    void restart();

    // Reads the service's configuration and keeps it.
    void queryCfgXmlSystem();
    // A copy of the configuration element of the system, null when there is none; reads the
    // configuration first when none is kept.
    vorn::Pointer<vorn::XmlElement> findCfgXmlSystem(unsigned int systemId);
    vorn::Pointer<vorn::XmlElement> qetCfgXmlSystem(unsigned int systemId);
    // Gives the system's element in the kept configuration the content of element (name and Id stay),
    // then stores the whole configuration in the service. vorn::NullPointerException, with nothing
    // sent, when the configuration holds no element for the system. The kept configuration keeps the
    // change also when the request fails.
    void setCfgXmlSystem(unsigned int systemId, vorn::Pointer<vorn::XmlElement> element);

    // Called by the connector.
    void notifyEvent(vorn::Pointer<vorn::XmlElement> event) override;
    void notifyConnect() override;
    void notifyDisconnect() override;
    void notifyCommunicationException(vorn::Pointer<vorn::CommunicationException> e) override;

private:
    void querySystemList();
    void parseSystemList(vorn::Pointer<vorn::XmlElement> list);
    // Moves the systems out of the map into the kept ones.
    void forgetSystems();
    // The end of a connection was reported: its systems are forgotten unless a newer one has them.
    void connectionEnded();
    // Reads the configuration, keeps it and returns it.
    vorn::Pointer<vorn::XmlElement> readCfgXmlService();
    // The kept configuration, read first when there is none.
    vorn::Pointer<vorn::XmlElement> cfgXmlService();
    // The configuration's element of the system, null when there is none; the caller holds cfgLock.
    static vorn::Pointer<vorn::XmlElement> findSystemIn(vorn::Pointer<vorn::XmlElement> service,
                                                        uint32_t systemId);
    static vorn::Pointer<vorn::XmlElement> request(const std::string& command, const std::string& object);

    const vorn::Pointer<vorn::Connector> connector;

    // Held by connect while it reads the system list and makes the systems: an event routed meanwhile
    // waits for them instead of being dropped for an unknown id.
    std::recursive_mutex systemsLock;
    std::map<uint32_t, vorn::Pointer<DigitalSystem>> systems;
    // The systems that left the map, alive until this object ends.
    std::vector<vorn::Pointer<DigitalSystem>> forgotten;
    // The connections opened and those reported ended, one report each, in order.
    uint64_t connections = 0;
    uint64_t ends = 0;

    // Guards the kept configuration, its content included; never held during a request.
    std::mutex cfgLock;
    // The Service element of the configuration as last read; null until needed, and again after a
    // system reported a restart.
    vorn::Pointer<vorn::XmlElement> cfgService;

    static vorn::Logger logger;
};

} // namespace zel_client
