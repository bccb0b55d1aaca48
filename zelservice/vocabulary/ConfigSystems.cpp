/*
 * Keeps the systems by numeric Id and merges each Systems element into that map. A known Id reads
 * into its existing entry. A new Id whose element name is a known kind gets a new node that joins
 * the tree's lock. Every other child is skipped. Write lists the entries in ascending Id order,
 * each with its Id attribute.
 */
#include "zelservice/vocabulary/ConfigSystems.h"

#include "vorn/text/DataConverter.h"
#include "vorn/xml/XmlAttribute.h"
#include "zelservice/vocabulary/ConfigHsi88.h"
#include "zelservice/vocabulary/ConfigVelmora.h"

namespace {

const char* const ID = "Id";

// Null for an element name that is no kind of system.
vorn::Pointer<ConfigSystem> createSystem(const std::string& name) {
    if (name == "Velmora") {
        return vorn::DynamicPointer<ConfigVelmora>(new ConfigVelmora());
    }
    if (name == "Hsi88") {
        return vorn::DynamicPointer<ConfigHsi88>(new ConfigHsi88());
    }
    return vorn::Pointer<ConfigSystem>();
}

} // namespace

ConfigSystems::ConfigSystems() = default;

ConfigSystems::~ConfigSystems() = default;

void ConfigSystems::read(vorn::Pointer<vorn::XmlElement> element) {
    vorn::XmlElementIterator children = element->getElementIterator();
    while (children.hasMore()) {
        vorn::Pointer<vorn::XmlElement> child = children.next();
        // A child without an Id is skipped without error.
        vorn::Pointer<vorn::XmlAttribute> id = child->getAttribute(ID);
        if (id.isNull()) {
            continue;
        }
        // A throw from here on leaves the children already merged in place; read undoes nothing.
        uint32_t systemId = vorn::DataConverter::toUnsignedLong(id->getValue());
        vorn::Pointer<ConfigSystem> system;
        SystemMap::iterator found = systems.find(systemId);
        if (found != systems.end()) {
            system = found->second;
        } else {
            // A new Id on an unknown element name adds nothing; for example, Id 3 on an element
            // named Foo is skipped.
            system = createSystem(child->getName());
            if (system.isNull()) {
                continue;
            }
            // Joins the tree's lock before the node can be reached through the map.
            adopt(*system);
            // In the map before it reads: a failing read leaves the entry with what it got.
            systems.emplace(systemId, system);
        }
        // Two children with Id 1 both read into the same node, the second after the first.
        readNode(*system, child);
    }
}

vorn::Pointer<vorn::XmlElement> ConfigSystems::write() {
    vorn::Pointer<vorn::XmlElement> element =
        vorn::DynamicPointer<vorn::XmlElement>(new vorn::XmlElement("Systems"));
    for (SystemMap::value_type& entry : systems) {
        vorn::Pointer<vorn::XmlElement> system = writeNode(*entry.second);
        // The Id is added after writeNode, since a system's own element carries no attributes.
        system->addAttribute(ID, vorn::DataConverter::toStr(entry.first));
        element->addElement(system);
    }
    return element;
}

// New entries adopt the lock when they are inserted; this loop reaches the entries that already
// exist.
void ConfigSystems::shareLock(const std::shared_ptr<std::shared_mutex>& treeLock) {
    ConfigNode::shareLock(treeLock);
    for (SystemMap::value_type& entry : systems) {
        adopt(*entry.second);
    }
}
