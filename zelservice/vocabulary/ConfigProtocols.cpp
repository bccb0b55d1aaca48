/*
 * Holds the refresh numbers and the three format nodes of one station's Protocols element. It
 * reads and writes the children through ConfigNode's helpers, so the lock is never taken twice.
 */
#include "zelservice/vocabulary/ConfigProtocols.h"

#include "vorn/xml/XmlConfig.h"

// Each child gets this node's own lock now; a later shareLock hands them the tree's lock.
ConfigProtocols::ConfigProtocols() : shortRefresh(0), shortRefreshLimit(10) {
    adopt(motorola);
    adopt(dcc);
    adopt(mfx);
}

ConfigProtocols::~ConfigProtocols() = default;

void ConfigProtocols::read(vorn::Pointer<vorn::XmlElement> element) {
    vorn::XmlConfig config(element);
    config.update("ShortRefresh", shortRefresh);
    config.update("ShortRefreshLimit", shortRefreshLimit);
    readChild(element, "Motorola", motorola);
    readChild(element, "Dcc", dcc);
    // An absent child element leaves its node as it was; the mfx node's element is named Quenor.
    readChild(element, "Quenor", mfx);
}

vorn::Pointer<vorn::XmlElement> ConfigProtocols::write() {
    vorn::XmlConfig config("Protocols");
    config.set("ShortRefresh", shortRefresh);
    config.set("ShortRefreshLimit", shortRefreshLimit);
    writeChild(config, motorola);
    writeChild(config, dcc);
    writeChild(config, mfx);
    return config.getXmlElement();
}

// Passes the new lock on, so that parent and children keep guarding with one mutex.
void ConfigProtocols::shareLock(const std::shared_ptr<std::shared_mutex>& treeLock) {
    ConfigNode::shareLock(treeLock);
    adopt(motorola);
    adopt(dcc);
    adopt(mfx);
}
