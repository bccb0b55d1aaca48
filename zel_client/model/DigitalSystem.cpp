/*
 * Models one digital system that the service reports: its description attributes, the function
 * groups it offers and the routing of its events. Both the constructor and querySystem go through
 * parseSystemXml, which fills the description under descriptionLock. It then hands each
 * FunctionGroup element to groupTable, which creates a group the first time it is seen and, for
 * every group except power, re-parses it on later reads. Requests go out through the shared
 * ZelService. A restart, whether requested here or announced by an event, re-reads the system,
 * tells each existing group in table order and then tells the listeners. Incoming event contents
 * are matched by name against eventRoutes and passed to the group that handles them.
 */
#include "zel_client/model/DigitalSystem.h"

#include "vorn/text/DataConverter.h"
#include "zel_client/config/CfgHsi88.h"
#include "zel_client/config/CfgSystem.h"
#include "zel_client/config/CfgVelmora.h"
#include "zel_client/model/FunctionGroupControl.h"
#include "zel_client/model/FunctionGroupFeedback.h"
#include "zel_client/model/FunctionGroupPower.h"
#include "zel_client/model/FunctionGroupProgram.h"
#include "zel_client/model/FunctionGroupSwitch.h"
#include "zel_client/model/ZelService.h"
#include "zel_client/model/ZelXmlReader.h"

namespace zel_client {

using vorn::Pointer;
using vorn::XmlElement;

vorn::Logger DigitalSystem::logger = vorn::Logger::getInstance(vorn::Logger::ERROR, "DigitalSystem");

// A row joining a function-group word to the code that creates or updates that group and to the
// code that tells it of a restart; plain function pointers let captureless lambdas fill the rows.
struct DigitalSystem::GroupRow {
    // The group's word in a description, compared case-sensitively.
    const char* word;
    // Makes the group from its FunctionGroup element, or hands the element to the group there is.
    void (*read)(DigitalSystem& system, Pointer<XmlElement> element);
    // Tells the group, when the system has it, that the system has restarted.
    void (*restart)(DigitalSystem& system);
};

// Joins an event content name to the call that delivers it; several rows may share a name, and
// every matching row runs.
struct DigitalSystem::EventRoute {
    // The name of the event's content, compared case-sensitively.
    const char* content;
    // Receives the content element itself, as notifyEvent passes it, not the event that surrounds
    // it.
    void (*deliver)(DigitalSystem& system, Pointer<XmlElement> content);
};

using Element = Pointer<XmlElement>;

// clang-format off

// One row per group, in restart order: power, switch, control, feedback, program. A group's word that
// has no row here is passed over like any other word.
const DigitalSystem::GroupRow DigitalSystem::groupTable[] = {
    {"power",
     [](DigitalSystem& s, Element element) { s.makeGroup(s.powerGroup, element); },
     [](DigitalSystem& s) { restartGroup(s.held(s.powerGroup)); }},
    {"switch",
     [](DigitalSystem& s, Element element) { s.makeOrParseGroup(s.switchGroup, element); },
     [](DigitalSystem& s) { restartGroup(s.held(s.switchGroup)); }},
    {"control",
     [](DigitalSystem& s, Element element) { s.makeOrParseGroup(s.controlGroup, element); },
     [](DigitalSystem& s) { restartGroup(s.held(s.controlGroup)); }},
    {"feedback",
     [](DigitalSystem& s, Element element) { s.makeOrParseGroup(s.feedbackGroup, element); },
     [](DigitalSystem& s) { restartGroup(s.held(s.feedbackGroup)); }},
    {"program",
     [](DigitalSystem& s, Element element) { s.makeOrParseGroup(s.programGroup, element); },
     [](DigitalSystem& s) { restartGroup(s.held(s.programGroup)); }},
};

// A content with several rows goes to each in turn (a short circuit to the power group, then to the
// program group). The group is reached without a test: one the system lacks throws
// vorn::NullPointerException, and the connector drops the event.
const DigitalSystem::EventRoute DigitalSystem::eventRoutes[] = {
    {"Feedback",     [](DigitalSystem& s, Element e) { s.held(s.feedbackGroup)->notifyFeedbackEvent(e); }},
    {"Loco",         [](DigitalSystem& s, Element e) { s.held(s.controlGroup)->notifyLocoEvent(e); }},
    {"ShortCircuit", [](DigitalSystem& s, Element e) { s.held(s.powerGroup)->notifyShortCircuit(e); }},
    {"ShortCircuit", [](DigitalSystem& s, Element e) { s.held(s.programGroup)->notifyShortCircuit(e); }},
    {"ProgramMode",  [](DigitalSystem& s, Element e) { s.held(s.programGroup)->notifyProgramModeEvent(e); }},
    {"Power",        [](DigitalSystem& s, Element e) { s.held(s.powerGroup)->notifyPowerEvent(e); }},
    {"Decoder",      [](DigitalSystem& s, Element e) { s.held(s.switchGroup)->notifyDecoderEvent(e); }},
    {"SystemError",  [](DigitalSystem& s, Element e) { s.parseErrorEvent(e); }},
    {"Restart",      [](DigitalSystem& s, Element /*e*/) { s.handleRestartEvent(); }},
};

// clang-format on

DigitalSystem::DigitalSystem(Pointer<ZelService> zelService, Pointer<XmlElement> element)
    : service(zelService), systemId(0), systemType(0), active(false) {
    // A missing required attribute or element, or a value that does not convert, throws out of the
    // constructor, and no object results.
    parseSystemXml(element);
}

DigitalSystem::~DigitalSystem() = default;

// ---- description ----

uint32_t DigitalSystem::getId() {
    // Each getter takes descriptionLock, so it reads a field only while no parseSystemXml on
    // another thread is rewriting it.
    std::lock_guard<std::recursive_mutex> lock(descriptionLock);
    return systemId;
}

int32_t DigitalSystem::getSystemType() {
    std::lock_guard<std::recursive_mutex> lock(descriptionLock);
    return systemType;
}

bool DigitalSystem::isActive() {
    std::lock_guard<std::recursive_mutex> lock(descriptionLock);
    return active;
}

std::string DigitalSystem::getName() {
    std::lock_guard<std::recursive_mutex> lock(descriptionLock);
    return name;
}

std::string DigitalSystem::getPort() {
    std::lock_guard<std::recursive_mutex> lock(descriptionLock);
    return port;
}

std::string DigitalSystem::getSerialNumber() {
    std::lock_guard<std::recursive_mutex> lock(descriptionLock);
    return serialNumber;
}

Pointer<Version> DigitalSystem::getVersion() {
    std::lock_guard<std::recursive_mutex> lock(descriptionLock);
    return version;
}

std::string DigitalSystem::getDescription() {
    // The location is fetched before the lock is taken, so no service call runs while
    // descriptionLock is held; only space and tab are trimmed.
    std::string location =
        vorn::DataConverter::toLower(vorn::DataConverter::trim(service->getLocation(), " \t"));
    std::string text;
    {
        std::lock_guard<std::recursive_mutex> lock(descriptionLock);
        text = name + " " + port;
    }
    // A location of " LocalHost " trims and lowers to "localhost" and gives "Name Port" alone,
    // while "railpc" gives "railpc Name Port".
    if (location == "localhost" || location == "127.0.0.1") {
        return text;
    }
    return location + " " + text;
}

void DigitalSystem::parseSystemXml(Pointer<XmlElement> element) {
    // The lock is recursive because parseVersion, makeGroup and makeOrParseGroup take it again
    // while this method holds it.
    std::lock_guard<std::recursive_mutex> lock(descriptionLock);
    // Id is converted as unsigned long into a 32-bit field, and Type is converted as signed.
    systemId = vorn::DataConverter::toUnsignedLong(ZelXmlReader::requireAttribute(element, "Id"));
    systemType = vorn::DataConverter::toInt(ZelXmlReader::requireAttribute(element, "Type"));
    name = ZelXmlReader::requireAttribute(element, "Name");
    port = ZelXmlReader::requireAttribute(element, "Port");
    active = vorn::DataConverter::toBool(ZelXmlReader::requireAttribute(element, "Active"));
    Pointer<vorn::XmlAttribute> serial = element->getAttribute("SerialNumber");
    // SerialNumber and Version are optional; when either is absent the previous value stays, so a
    // later querySystem keeps an earlier serial number.
    if (!serial.isNull()) {
        serialNumber = serial->getValue();
    }
    Pointer<XmlElement> versionElement = element->getElement("Version");
    if (!versionElement.isNull()) {
        parseVersion(versionElement);
    }
    // FunctionGroups is read last, so if it is missing the failure comes after the description
    // fields have already been replaced.
    parseFunctionGroups(ZelXmlReader::requireElement(element, "FunctionGroups"));
}

void DigitalSystem::parseVersion(Pointer<XmlElement> element) {
    // The version is parsed before the lock is taken, so only the assignment itself is guarded.
    Pointer<Version> read = ZelService::parseVersion(element);
    std::lock_guard<std::recursive_mutex> lock(descriptionLock);
    version = read;
}

void DigitalSystem::parseFunctionGroups(Pointer<XmlElement> element) {
    vorn::XmlElementIterator groups = element->getElementIterator("FunctionGroup");
    while (groups.hasMore()) {
        Pointer<XmlElement> group = groups.next();
        // Every FunctionGroup needs a Name; a word that matches no row, such as "Power" with a
        // capital letter, is skipped.
        const std::string word = ZelXmlReader::requireAttribute(group, "Name");
        for (const GroupRow& row : groupTable) {
            if (word == row.word) {
                row.read(*this, group);
            }
        }
    }
}

// ---- function groups ----

template <class G> void DigitalSystem::makeGroup(Pointer<G>& slot, Pointer<XmlElement> element) {
    std::lock_guard<std::recursive_mutex> lock(descriptionLock);
    // Power is created once and never re-parsed: a later Power element for an existing group is
    // ignored.
    if (slot.isNull()) {
        // The group is built under descriptionLock, so two threads reading at the same time cannot
        // both create it.
        slot = vorn::DynamicPointer<G>(new G(vorn::StaticPointer<DigitalSystem>(this), element));
    }
}

template <class G> void DigitalSystem::makeOrParseGroup(Pointer<G>& slot, Pointer<XmlElement> element) {
    std::lock_guard<std::recursive_mutex> lock(descriptionLock);
    if (slot.isNull()) {
        slot = vorn::DynamicPointer<G>(new G(vorn::StaticPointer<DigitalSystem>(this), element));
    } else {
        // An existing group keeps its identity and re-reads the element, so holders of the old
        // pointer see the update.
        slot->parse(element);
    }
}

template <class G> void DigitalSystem::restartGroup(Pointer<G> group) {
    // A group the system lacks is skipped, so a restart reaches only the groups that exist.
    if (!group.isNull()) {
        group->notifyRestart();
    }
}

bool DigitalSystem::isFgPowerSupported() {
    return !held(powerGroup).isNull();
}

bool DigitalSystem::isFgSwitchSupported() {
    return !held(switchGroup).isNull();
}

bool DigitalSystem::isFgControlSupported() {
    return !held(controlGroup).isNull();
}

bool DigitalSystem::isFgFeedbackSupported() {
    return !held(feedbackGroup).isNull();
}

bool DigitalSystem::isFgProgramSupported() {
    return !held(programGroup).isNull();
}

Pointer<FunctionGroupPower> DigitalSystem::getFunctionGroupPower() {
    return supported(powerGroup, "Power");
}

Pointer<FunctionGroupSwitch> DigitalSystem::getFunctionGroupSwitch() {
    return supported(switchGroup, "Switch");
}

Pointer<FunctionGroupControl> DigitalSystem::getFunctionGroupControl() {
    return supported(controlGroup, "Control");
}

Pointer<FunctionGroupFeedback> DigitalSystem::getFunctionGroupFeedback() {
    return supported(feedbackGroup, "Feedback");
}

Pointer<FunctionGroupProgram> DigitalSystem::getFunctionGroupProgram() {
    return supported(programGroup, "Program");
}

// ---- requests ----

Pointer<XmlElement> DigitalSystem::sendXml(Pointer<XmlElement> request, uint32_t timeout) {
    return service->sendXml(request, timeout);
}

Pointer<XmlElement> DigitalSystem::sendXml(Pointer<XmlElement> request) {
    // Both overloads end in the service's sendXml; this one supplies TIMEOUT.
    return sendXml(request, TIMEOUT);
}

void DigitalSystem::querySystem() {
    Pointer<XmlElement> request = vorn::DynamicPointer<XmlElement>(new XmlElement("Query"));
    // The request names this system by its id; the reply's System element is read the same way as
    // at construction, including its function groups.
    request->addAttribute("System", vorn::DataConverter::toStr(getId()));
    request->addElement("System");
    Pointer<XmlElement> reply = service->sendXml(request, TIMEOUT);
    parseSystemXml(ZelXmlReader::requireElement(reply, "System"));
}

void DigitalSystem::restart() {
    Pointer<XmlElement> request = vorn::DynamicPointer<XmlElement>(new XmlElement("Restart"));
    request->addAttribute("System", vorn::DataConverter::toStr(getId()));
    try {
        service->sendXml(request, TIMEOUT);
    } catch (const ZelServiceException& refusal) {
        if (!isRefusalAfterRestart(refusal)) {
            throw;
        }
        // The other clients hear of this restart and read the system again; so does this one.
        handleRestartEvent();
        // The caller still gets the service's refusal after the refresh; if handleRestartEvent
        // itself throws, that exception replaces the refusal.
        throw;
    }
    // A normal answer refreshes the system in the same way.
    handleRestartEvent();
}

bool DigitalSystem::isRefusalAfterRestart(const ZelServiceException& refusal) {
    // The service answers in the system's name only once the system has done the restart; every refusal
    // before it (a system it does not know, no restart over this channel) is the service's own.
    return refusal.getSystemId() == getId();
}

void DigitalSystem::handleRestartEvent() {
    // Re-reading first lets the groups re-parse their elements before they receive notifyRestart;
    // if the re-read throws, neither the groups nor the listeners are told.
    querySystem();
    for (const GroupRow& row : groupTable) {
        row.restart(*this);
    }
    // Listeners hear last, once every group is current.
    notifyListeners([](DigitalSystemListener& listener) { listener.notifySystemRestart(); });
}

// ---- configuration ----

Pointer<CfgSystem> DigitalSystem::getCfgSystem() {
    // The configuration is fetched before the type is checked, so even an unknown type costs a
    // request.
    Pointer<XmlElement> element = service->qetCfgXmlSystem(getId());
    // Type 1 is read as CfgVelmora and type 2 as CfgHsi88; any other type returns a null pointer
    // and leaves the fetched element unused.
    switch (getSystemType()) {
    case 1:
        return vorn::DynamicPointer<CfgVelmora>(new CfgVelmora(element));
    case 2:
        return vorn::DynamicPointer<CfgHsi88>(new CfgHsi88(element));
    default:
        return Pointer<CfgSystem>();
    }
}

void DigitalSystem::setCfgSystem(Pointer<CfgSystem> configuration) {
    // The configuration is stored before restart is called, so a failed restart leaves the new
    // configuration with the service.
    service->setCfgXmlSystem(getId(), configuration->toXml());
    restart();
}

// ---- events ----

void DigitalSystem::notifyEvent(Pointer<XmlElement> content) {
    const std::string contentName = content->getName();
    // Matching rows run in table order: a ShortCircuit goes to power and then to program, and if
    // the power call throws, program is not reached.
    for (const EventRoute& route : eventRoutes) {
        if (contentName == route.content) {
            route.deliver(*this, content);
        }
    }
}

void DigitalSystem::notifyErrorEvent(Pointer<XmlElement> element) {
    // Unlike notifyEvent, this call reaches its handler directly, without the route table.
    parseErrorEvent(element);
}

void DigitalSystem::notifyRestartEvent(Pointer<XmlElement> /*element*/) {
    handleRestartEvent();
}

void DigitalSystem::parseErrorEvent(Pointer<XmlElement> element) {
    const std::string text = element->getFirstValue();
    // The element's text is the error text and ErrorCode is its required numeric code; a missing
    // or non-numeric code throws before any listener hears of the error.
    const uint32_t code =
        vorn::DataConverter::toUnsignedInt(ZelXmlReader::requireAttribute(element, "ErrorCode"));
    notifyListeners(
        [&text, code](DigitalSystemListener& listener) { listener.notifySystemError(text, code); });
}

} // namespace zel_client
