#pragma once

#include <memory>
#include <shared_mutex>
#include <string>

#include "vorn/core/Pointer.h"
#include "vorn/xml/Configuration.h"
#include "vorn/xml/XmlConfig.h"
#include "vorn/xml/XmlElement.h"

// One node of the service's settings tree. The systems' threads read the settings while a client's
// Set of Config rewrites them in place, so the whole tree shares one lock: update takes it
// exclusively, toXml and every getter take it shared and hand out copies. Inside the tree the nodes
// call each other's read and write with the lock already held; std::shared_mutex is not re-entrant.
class ConfigNode : public vorn::Configuration {
public:
    ~ConfigNode() override;

    // Nodes are handed out by reference and held by the running systems: each one is unique.
    ConfigNode(const ConfigNode&) = delete;
    ConfigNode& operator=(const ConfigNode&) = delete;

    void update(vorn::Pointer<vorn::XmlElement> element) final;
    vorn::Pointer<vorn::XmlElement> toXml() final;

protected:
    // A node of its own starts with a lock of its own, so that it is safe on its own as well.
    ConfigNode();

    // A copy of a member taken under the lock, for the getters: a reader gets the old or the new value,
    // never one half-replaced.
    template <class T> T copyOf(const T& member) const {
        std::shared_lock<std::shared_mutex> guard(*lock);
        return member;
    }

    // With the lock held exclusively.
    virtual void read(vorn::Pointer<vorn::XmlElement> element) = 0;
    // With the lock held, shared or exclusively. A new element each time.
    virtual vorn::Pointer<vorn::XmlElement> write() = 0;
    // Takes over the lock of the tree this node joins; a node with children passes it on. Only while
    // no other thread can reach the node yet.
    virtual void shareLock(const std::shared_ptr<std::shared_mutex>& treeLock);

    // Makes child part of this node's tree.
    void adopt(ConfigNode& child) const;
    // The only child element of that name read into node; none leaves node as it was; several throw
    // vorn::XmlNameNotUniqueException.
    static void readChild(vorn::Pointer<vorn::XmlElement> element, const std::string& name, ConfigNode& node);
    static void readNode(ConfigNode& node, vorn::Pointer<vorn::XmlElement> element);
    static vorn::Pointer<vorn::XmlElement> writeNode(ConfigNode& node);
    static void writeChild(vorn::XmlConfig& config, ConfigNode& node);

private:
    std::shared_ptr<std::shared_mutex> lock;
};
