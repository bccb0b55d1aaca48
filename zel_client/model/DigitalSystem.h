#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "vorn/core/Pointer.h"
#include "vorn/log/Logger.h"
#include "vorn/thread/ListenerManager.h"
#include "vorn/xml/XmlElement.h"
#include "zel_client/errors/ZelFunctionGroupNotSupportedException.h"
#include "zel_client/errors/ZelServiceException.h"
#include "zel_client/model/DigitalSystemListener.h"
#include "zel_client/model/Version.h"

namespace zel_client {

class CfgSystem;
class FunctionGroupControl;
class FunctionGroupFeedback;
class FunctionGroupPower;
class FunctionGroupProgram;
class FunctionGroupSwitch;
class ZelService;

// One digital system of a connected ZelService as the client sees it: its description, the function
// groups it offers, the routing of its events to them, its restart and its configuration. The service
// object makes one per system it lists and owns it; the system owns its groups, which only ever
// appear, and refers back to the service without keeping it alive.
//
// Threads: the description and the group references may be read from any thread while a restart
// rewrites them; no lock of this class is held while a listener runs. Events arrive on the connector's
// event dispatcher thread; restart() and setCfgSystem() tell the listeners on the calling thread.
class DigitalSystem : public vorn::ListenerManager<DigitalSystemListener> {
public:
    static const uint32_t TIMEOUT = 1000;

    // Reads the System element; its failures (a missing attribute or element, a value that does not
    // convert, a failing first request of a group) leave the constructor.
    DigitalSystem(vorn::Pointer<ZelService> zelService, vorn::Pointer<vorn::XmlElement> element);
    virtual ~DigitalSystem();

    uint32_t getId();
    // 1 the Velmora command station, 2 the HSI-88; other numbers as the service gave them.
    int32_t getSystemType();
    bool isActive();
    std::string getName();
    std::string getPort();
    std::string getSerialNumber();
    // Null when the service reported none.
    vorn::Pointer<Version> getVersion();

    bool isFgPowerSupported();
    bool isFgSwitchSupported();
    bool isFgControlSupported();
    bool isFgFeedbackSupported();
    bool isFgProgramSupported();

    // The group; ZelFunctionGroupNotSupportedException naming it when the system has none.
    vorn::Pointer<FunctionGroupPower> getFunctionGroupPower();
    vorn::Pointer<FunctionGroupSwitch> getFunctionGroupSwitch();
    vorn::Pointer<FunctionGroupControl> getFunctionGroupControl();
    vorn::Pointer<FunctionGroupFeedback> getFunctionGroupFeedback();
    vorn::Pointer<FunctionGroupProgram> getFunctionGroupProgram();

    // Name and port, after the service's host unless that is this machine.
    std::string getDescription();

    // Passed on unchanged to the service; timeout in milliseconds.
    vorn::Pointer<vorn::XmlElement> sendXml(vorn::Pointer<vorn::XmlElement> request, uint32_t timeout);
    vorn::Pointer<vorn::XmlElement> sendXml(vorn::Pointer<vorn::XmlElement> request);

    // Reads the system's description from the service again.
    void querySystem();
    // Restarts the system in the service, then reads its description again, tells its groups and then
    // its listeners, on the calling thread. A system that restarted but did not come up is refused in
    // its own name (ZelServiceException with its id): it is read again and told as after any restart,
    // then the refusal goes on to the caller.
    void restart();

    // The system's configuration object (CfgVelmora for type 1, CfgHsi88 for type 2), null for any
    // other type; vorn::NullPointerException when the service's configuration holds no entry for it.
    vorn::Pointer<CfgSystem> getCfgSystem();
    // Stores the configuration in the service, then restarts the system.
    void setCfgSystem(vorn::Pointer<CfgSystem> configuration);

    // One event's content, routed by its name. A content for a group the system lacks throws
    // vorn::NullPointerException; other names are passed over.
    void notifyEvent(vorn::Pointer<vorn::XmlElement> content);
    // The element as a SystemError content.
    void notifyErrorEvent(vorn::Pointer<vorn::XmlElement> element);
    // A restart; the element is not read.
    void notifyRestartEvent(vorn::Pointer<vorn::XmlElement> element);

private:
    friend class ZelService;
    struct GroupRow;
    struct EventRoute;

    // Whether a refusal of restart() is the system's own: it restarted, but does not run.
    bool isRefusalAfterRestart(const ZelServiceException& refusal);

    void parseSystemXml(vorn::Pointer<vorn::XmlElement> element);
    void parseVersion(vorn::Pointer<vorn::XmlElement> element);
    void parseFunctionGroups(vorn::Pointer<vorn::XmlElement> element);
    void parseErrorEvent(vorn::Pointer<vorn::XmlElement> element);
    void handleRestartEvent();

    // The rows of the group table use these; a group class G offers G(system, element) and
    // notifyRestart(), and parse(element) when later elements reach it. A group is made and parsed
    // under the description lock: it may send requests then, but must call no listener.
    // A group's first element makes it; later ones change nothing.
    template <class G> void makeGroup(vorn::Pointer<G>& slot, vorn::Pointer<vorn::XmlElement> element);
    // A group's first element makes it; later ones are handed to its parse.
    template <class G> void makeOrParseGroup(vorn::Pointer<G>& slot, vorn::Pointer<vorn::XmlElement> element);
    template <class G> static void restartGroup(vorn::Pointer<G> group);

    // The group as it is now; null when the system has none.
    template <class G> vorn::Pointer<G> held(const vorn::Pointer<G>& slot) {
        std::lock_guard<std::recursive_mutex> lock(descriptionLock);
        return slot;
    }
    template <class G> vorn::Pointer<G> supported(const vorn::Pointer<G>& slot, const char* word) {
        vorn::Pointer<G> group = held(slot);
        if (group.isNull()) {
            throw ZelFunctionGroupNotSupportedException(word);
        }
        return group;
    }

    // The function groups a description can name, in the order a restart tells them.
    static const GroupRow groupTable[];
    // The event contents and where each goes, in the order they are delivered.
    static const EventRoute eventRoutes[];

    const vorn::Pointer<ZelService> service;

    // Guards the description and the group references. Held while a description is read, which may
    // send the first request of a new group, never while a listener runs.
    std::recursive_mutex descriptionLock;
    uint32_t systemId;
    int32_t systemType;
    std::string name;
    std::string port;
    bool active;
    std::string serialNumber;
    vorn::Pointer<Version> version;
    vorn::Pointer<FunctionGroupPower> powerGroup;
    vorn::Pointer<FunctionGroupSwitch> switchGroup;
    vorn::Pointer<FunctionGroupControl> controlGroup;
    vorn::Pointer<FunctionGroupFeedback> feedbackGroup;
    vorn::Pointer<FunctionGroupProgram> programGroup;

    static vorn::Logger logger;
};

} // namespace zel_client
