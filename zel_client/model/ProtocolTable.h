#pragma once

#include <map>
#include <mutex>
#include <string>

#include "vorn/core/Pointer.h"
#include "vorn/text/DataConverter.h"
#include "vorn/xml/XmlAttribute.h"
#include "vorn/xml/XmlElement.h"
#include "zel_client/errors/ZelInvalidProtocolException.h"

namespace zel_client {

// The protocols of one kind that a function group reads from its FunctionGroup element, by id, with
// the id the element names as its default. Any thread may use it; its lock is held only inside its
// operations.
template <class P> class ProtocolTable {
public:
    // Empties the table and reads every child of that name, in document order (a later id replaces an
    // earlier one); then, when the element has DefaultProtocol, keeps that id and marks its protocol,
    // ZelInvalidProtocolException when it is none of them. Without the attribute the kept id stays. A
    // child that fails leaves those read before it.
    void parse(vorn::Pointer<vorn::XmlElement> element, const std::string& childName) {
        std::lock_guard<std::mutex> guard(lock);
        protocols.clear();
        vorn::XmlElementIterator children = element->getElementIterator(childName);
        while (children.hasMore()) {
            vorn::Pointer<P> protocol = vorn::DynamicPointer<P>(new P(children.next()));
            protocols[protocol->getId()] = protocol;
        }
        vorn::Pointer<vorn::XmlAttribute> named = element->getAttribute("DefaultProtocol");
        if (named.isNull()) {
            return;
        }
        const std::string id = named->getValue();
        defaultId = vorn::DynamicPointer<std::string>(new std::string(id));
        find(id)->setDefault(true);
    }

    // ZelInvalidProtocolException for an id the table lacks.
    vorn::Pointer<P> get(const std::string& id) {
        std::lock_guard<std::mutex> guard(lock);
        return find(id);
    }

    // All protocols in ascending id order.
    vorn::Pointer<vorn::Pointer<P>> getAll() {
        std::lock_guard<std::mutex> guard(lock);
        return vorn::DataConverter::mapValuesToArray(protocols);
    }

    // A copy of the default id; null while no element named one.
    vorn::Pointer<std::string> getDefaultId() {
        std::lock_guard<std::mutex> guard(lock);
        return defaultId.clone();
    }

private:
    vorn::Pointer<P> find(const std::string& id) {
        auto found = protocols.find(id);
        if (found == protocols.end()) {
            throw ZelInvalidProtocolException(id);
        }
        return found->second;
    }

    std::mutex lock;
    std::map<std::string, vorn::Pointer<P>> protocols;
    vorn::Pointer<std::string> defaultId;
};

} // namespace zel_client
