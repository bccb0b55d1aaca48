/*
 * Speaks the ZelService protocol over a connector. Each request is an XML element named after its
 * command and goes through sendXml, which checks the answer's Errors before any caller parses it.
 * At connect the systems are read into an id-ordered map under a recursive lock. They move into a
 * keep-alive list when a connection ends, on disconnect, or when a new list replaces them. The
 * configuration is read on demand, kept under cfgLock, dropped on a Restart event, and given to
 * programs only as copies. Connector callbacks route events by their System attribute and count
 * connections and ends.
 */
#include "zel_client/model/ZelService.h"

#include <exception>

#include "vorn/core/Exception.h"
#include "vorn/text/DataConverter.h"
#include "vorn/xml/XmlAttribute.h"
#include "vorn/xml/XmlContent.h"
#include "vorn/xml/XmlIterator.h"
#include "vorn/xml/XmlTag.h"
#include "zel_client/errors/ZelInvalidSystemIdException.h"
#include "zel_client/errors/ZelServiceException.h"
#include "zel_client/errors/ZelXmlAttributeMissingException.h"
#include "zel_client/model/DigitalSystem.h"
#include "zel_client/model/ZelXmlReader.h"

namespace zel_client {

using vorn::Pointer;
using vorn::XmlElement;

namespace {

// A copy of the element's tree, so that the kept configuration is never shared with another thread.
// Only elements can change after they are made; their attributes, texts and comments are shared.
Pointer<XmlElement> copyOf(Pointer<XmlElement> element) {
    // A null element throws at once, so the recursion never meets a null child.
    if (element.isNull()) {
        throw vorn::NullPointerException();
    }
    Pointer<XmlElement> copy = vorn::DynamicPointer<XmlElement>(new XmlElement(element->getName()));
    vorn::XmlAttributeIterator attributes = element->getAttributeIterator();
    while (attributes.hasMore()) {
        copy->addAttribute(attributes.next());
    }
    vorn::XmlContentIterator content = element->getContentIterator();
    while (content.hasMore()) {
        Pointer<vorn::XmlContent> item = content.next();
        // Only the four listed kinds of content are carried over; any other kind is left out of
        // the copy.
        switch (item->getContentType()) {
        case vorn::XmlContent::ELEMENT:
            // Child elements are copied recursively, one call per nesting level, so every element
            // of the copy is new.
            copy->addElement(copyOf(Pointer<XmlElement>(item)));
            break;
        case vorn::XmlContent::VALUE:
            copy->addValue(Pointer<vorn::XmlValue>(item)->getValue());
            break;
        case vorn::XmlContent::COMMENT:
            copy->addComment(Pointer<vorn::XmlComment>(item)->getComment());
            break;
        case vorn::XmlContent::PROCESSING_INSTRUCTION:
            // The processing instruction is added as the same object, not rebuilt.
            copy->addProcessingInstruction(Pointer<vorn::XmlProcessingInstruction>(item));
            break;
        default:
            break;
        }
    }
    return copy;
}

} // namespace

vorn::Logger ZelService::logger = vorn::Logger::getInstance(vorn::Logger::ERROR, "ZelService");

ZelService::ZelService(Pointer<vorn::Connector> serverConnector) : connector(serverConnector) {
    // Registered here and removed in the destructor, so notifications reach this object only while
    // it exists.
    serverConnector->addListener(vorn::StaticPointer<vorn::ConnectorListener>(this));
}

ZelService::~ZelService() {
    // Waits for a notification of the connector that is under way.
    connector->removeListener(vorn::StaticPointer<vorn::ConnectorListener>(this));
}

Pointer<XmlElement> ZelService::request(const std::string& command, const std::string& object) {
    Pointer<XmlElement> element = vorn::DynamicPointer<XmlElement>(new XmlElement(command));
    // An empty object gives a bare command element, as Shutdown and Restart send.
    if (!object.empty()) {
        element->addElement(object);
    }
    return element;
}

// ---- connection ----

void ZelService::connect() {
    connector->connect();
    // The system list is read only after the connector has opened the connection and its listeners
    // have heard notifyConnect.
    querySystemList();
}

void ZelService::disconnect() {
    // The systems are dropped before the connection closes, so no event of this connection finds
    // them afterwards.
    forgetSystems();
    connector->disconnect();
}

bool ZelService::isConnected() {
    return connector->isConnected();
}

bool ZelService::isConnectionClosed() {
    return connector->isClosed();
}

std::string ZelService::getLocation() {
    return connector->getLocation();
}

void ZelService::querySystemList() {
    // The lock is recursive because parseSystemList takes it again while querySystemList still
    // holds it across the request.
    std::lock_guard<std::recursive_mutex> lock(systemsLock);
    Pointer<XmlElement> reply = sendXml(request("Query", "System"), TIMEOUT);
    parseSystemList(ZelXmlReader::requireElement(reply, "SystemList"));
}

void ZelService::parseSystemList(Pointer<XmlElement> list) {
    std::lock_guard<std::recursive_mutex> lock(systemsLock);
    vorn::XmlElementIterator elements = list->getElementIterator();
    while (elements.hasMore()) {
        Pointer<DigitalSystem> system = vorn::DynamicPointer<DigitalSystem>(
            new DigitalSystem(vorn::StaticPointer<ZelService>(this), elements.next()));
        // For a new id operator[] makes a null entry; a system already under that id goes to
        // forgotten, so holders of the old object keep a live one.
        Pointer<DigitalSystem>& entry = systems[system->getId()];
        if (!entry.isNull()) {
            forgotten.push_back(entry);
        }
        entry = system;
    }
}

void ZelService::forgetSystems() {
    std::lock_guard<std::recursive_mutex> lock(systemsLock);
    // Each forget appends, so forgotten grows by the size of the map on every connection that
    // ends.
    for (auto& entry : systems) {
        forgotten.push_back(entry.second);
    }
    systems.clear();
}

Pointer<DigitalSystem> ZelService::getDigitalSystem(unsigned int systemId) {
    std::lock_guard<std::recursive_mutex> lock(systemsLock);
    auto found = systems.find(systemId);
    if (found == systems.end()) {
        throw ZelInvalidSystemIdException(systemId);
    }
    return found->second;
}

Pointer<Pointer<DigitalSystem>> ZelService::getDigitalSystems() {
    std::lock_guard<std::recursive_mutex> lock(systemsLock);
    // std::map iterates in key order, which gives the ascending ids the array promises.
    return vorn::DataConverter::mapValuesToArray(systems);
}

void ZelService::restartAllDigitalSystems() {
    Pointer<Pointer<DigitalSystem>> all = getDigitalSystems();
    // Holds the first refusal of a system that restarted but does not run, to be thrown after the
    // loop.
    std::exception_ptr firstNotRunning;
    for (int32_t i = 0; i < all.size(); ++i) {
        try {
            (*all[i])->restart();
        } catch (const ZelServiceException& refusal) {
            // Any other service error is rethrown at once, so the systems after it are not
            // restarted.
            if (!(*all[i])->isRefusalAfterRestart(refusal)) {
                throw;
            }
            if (!firstNotRunning) {
                firstNotRunning = std::current_exception();
            }
        }
    }
    // With several such refusals only the first is thrown; the others are dropped.
    if (firstNotRunning) {
        std::rethrow_exception(firstNotRunning);
    }
}

// ---- requests ----

Pointer<XmlElement> ZelService::sendXml(Pointer<XmlElement> request, uint32_t timeout) {
    Pointer<XmlElement> reply = connector->sendXml(request, timeout);
    // Both a missing Errors attribute and a non-boolean one throw here, before the Errors value is
    // tested.
    if (vorn::DataConverter::toBool(ZelXmlReader::requireAttribute(reply, "Errors"))) {
        throw ZelServiceException(reply);
    }
    return reply;
}

Pointer<Version> ZelService::queryVersion() {
    Pointer<XmlElement> reply = sendXml(request("Query", "Version"), TIMEOUT);
    return parseVersion(ZelXmlReader::requireElement(reply, "Version"));
}

Pointer<Version> ZelService::parseVersion(Pointer<XmlElement> element) {
    Pointer<Version> version = vorn::DynamicPointer<Version>(new Version());
    version->text = ZelXmlReader::requireAttribute(element, "Text");
    // Text comes from the attribute and the number from the first text of the element; each is
    // stored as read, without checking one against the other.
    version->version = vorn::DataConverter::toUnsignedLong(element->getFirstValue(), 2);
    return version;
}

void ZelService::shutdown() {
    sendXml(request("Shutdown", ""), TIMEOUT);
}

void ZelService::restart() {
    sendXml(request("Restart", ""), TIMEOUT);
}

// ---- configuration ----

void ZelService::queryCfgXmlSystem() {
    readCfgXmlService();
}

Pointer<XmlElement> ZelService::readCfgXmlService() {
    Pointer<XmlElement> reply = sendXml(request("Query", "Config"), TIMEOUT);
    Pointer<XmlElement> service = ZelXmlReader::requireElement(reply, "Service");
    // The lock is taken only once the reply is in, so no request runs while cfgLock is held.
    std::lock_guard<std::mutex> lock(cfgLock);
    cfgService = service;
    return service;
}

Pointer<XmlElement> ZelService::cfgXmlService() {
    {
        std::lock_guard<std::mutex> lock(cfgLock);
        // This is the kept tree itself, not a copy; callers lock cfgLock before reading or
        // changing it.
        if (!cfgService.isNull()) {
            return cfgService;
        }
    }
    // A restart reported meanwhile may drop what is read here; the caller works on it all the same.
    return readCfgXmlService();
}

Pointer<XmlElement> ZelService::findSystemIn(Pointer<XmlElement> service, uint32_t systemId) {
    // A configuration without a Systems element throws ZelXmlElementMissingException.
    vorn::XmlElementIterator entries = ZelXmlReader::requireElement(service, "Systems")->getElementIterator();
    Pointer<XmlElement> found;
    while (entries.hasMore()) {
        Pointer<XmlElement> entry = entries.next();
        // An entry without an Id throws NullPointerException, also when a later entry would match.
        Pointer<vorn::XmlAttribute> id = entry->getAttribute("Id");
        if (id.isNull()) {
            throw vorn::NullPointerException();
        }
        // Every entry is scanned, so with duplicate Ids the last match is returned.
        if (vorn::DataConverter::toUnsignedInt(id->getValue()) == systemId) {
            found = entry;
        }
    }
    return found;
}

Pointer<XmlElement> ZelService::findCfgXmlSystem(unsigned int systemId) {
    Pointer<XmlElement> service = cfgXmlService();
    // The lock is taken only after cfgXmlService returns, because readCfgXmlService locks the same
    // non-recursive mutex.
    std::lock_guard<std::mutex> lock(cfgLock);
    Pointer<XmlElement> found = findSystemIn(service, systemId);
    // The copy is made under the lock, so a concurrent setCfgXmlSystem cannot change the tree
    // while it is copied.
    return found.isNull() ? found : copyOf(found);
}

Pointer<XmlElement> ZelService::qetCfgXmlSystem(unsigned int systemId) {
    return findCfgXmlSystem(systemId);
}

void ZelService::setCfgXmlSystem(unsigned int systemId, Pointer<XmlElement> element) {
    Pointer<XmlElement> service = cfgXmlService();
    // The request element is built before the lock, as it needs no shared state.
    Pointer<XmlElement> set = request("Set", "");
    {
        std::lock_guard<std::mutex> lock(cfgLock);
        Pointer<XmlElement> found = findSystemIn(service, systemId);
        if (found.isNull()) {
            throw vorn::NullPointerException();
        }
        // A copy: later changes of the caller's element must not reach the kept configuration.
        found->replaceContent(copyOf(element));
        // The whole configuration is copied under the lock into Set/Config; sending happens only
        // after the lock is released.
        set->addElement("Config")->addElement(copyOf(service));
    }
    // An error answer throws here, after the kept configuration has already been changed.
    sendXml(set, TIMEOUT);
}

// ---- connector notifications ----

void ZelService::notifyEvent(Pointer<XmlElement> event) {
    // A missing or non-numeric System attribute throws before any lookup. An id not in the map
    // throws ZelInvalidSystemIdException, so the event reaches no system.
    const uint32_t systemId =
        vorn::DataConverter::toUnsignedInt(ZelXmlReader::requireAttribute(event, "System"));
    // Waits while connect makes the systems.
    Pointer<DigitalSystem> system = getDigitalSystem(systemId);
    // The first child element is the event's content; an event without one ends silently.
    Pointer<XmlElement> content = event->getFirstElement();
    if (content.isNull()) {
        return;
    }
    // A restart drops the kept configuration, so the next read fetches it from the service again.
    if (content->getName() == "Restart") {
        std::lock_guard<std::mutex> lock(cfgLock);
        cfgService.setNull();
    }
    system->notifyEvent(content);
}

void ZelService::notifyConnect() {
    {
        std::lock_guard<std::recursive_mutex> lock(systemsLock);
        // Counted under systemsLock, the same lock that connectionEnded holds when it compares the
        // counts.
        ++connections;
    }
    notifyListeners([](ZelServiceListener& listener) { listener.notifyConnect(); });
}

void ZelService::notifyDisconnect() {
    // connectionEnded runs whether or not a listener throws, and the listener's exception still
    // propagates afterwards.
    try {
        notifyListeners([](ZelServiceListener& listener) { listener.notifyDisconnect(); });
    } catch (...) {
        connectionEnded();
        throw;
    }
    connectionEnded();
}

void ZelService::connectionEnded() {
    std::lock_guard<std::recursive_mutex> lock(systemsLock);
    // A connect made from a listener opens the new connection before the end of the old one is
    // reported: that end must not take the new connection's systems.
    if (++ends >= connections) {
        forgetSystems();
    }
}

void ZelService::notifyCommunicationException(Pointer<vorn::CommunicationException> e) {
    notifyListeners([&e](ZelServiceListener& listener) { listener.notifyCommunicationException(e); });
}

} // namespace zel_client
