/*
 * Puts the one shared mutex around the virtual read and write: update takes it exclusively and
 * toXml shared. The static helpers let one node call another's protected read and write while that
 * lock is already held, so no call takes the mutex twice.
 */
#include "zelservice/vocabulary/ConfigNode.h"

#include <mutex>

ConfigNode::ConfigNode() : lock(std::make_shared<std::shared_mutex>()) {}

ConfigNode::~ConfigNode() = default;

void ConfigNode::update(vorn::Pointer<vorn::XmlElement> element) {
    std::unique_lock<std::shared_mutex> guard(*lock);
    read(element);
}

vorn::Pointer<vorn::XmlElement> ConfigNode::toXml() {
    std::shared_lock<std::shared_mutex> guard(*lock);
    return write();
}

// The node's previous mutex is dropped here; it lives on only while another holder still points at
// it.
void ConfigNode::shareLock(const std::shared_ptr<std::shared_mutex>& treeLock) {
    lock = treeLock;
}

void ConfigNode::adopt(ConfigNode& child) const {
    child.shareLock(lock);
}

void ConfigNode::readChild(vorn::Pointer<vorn::XmlElement> element, const std::string& name,
                           ConfigNode& node) {
    vorn::Pointer<vorn::XmlElement> child = element->getElement(name);
    if (!child.isNull()) {
        node.read(child);
    }
}

void ConfigNode::readNode(ConfigNode& node, vorn::Pointer<vorn::XmlElement> element) {
    node.read(element);
}

vorn::Pointer<vorn::XmlElement> ConfigNode::writeNode(ConfigNode& node) {
    return node.write();
}

// Appends the child's new element under the parent's element held by config.
void ConfigNode::writeChild(vorn::XmlConfig& config, ConfigNode& node) {
    config.getXmlElement()->addElement(node.write());
}
