/*
 * Provides the helpers with which each configuration class reads its element's children into
 * fields and writes fields back as children. Each read helper looks up one child by name and
 * converts its first value. An absent child leaves the target untouched, which lets parseXml set
 * defaults first and read over them. The write helpers all go through writeText, which adds one
 * new child per call.
 */
#include "zel_client/config/CfgSystem.h"

#include "vorn/text/DataConverter.h"

namespace zel_client {

CfgSystem::~CfgSystem() = default;

void CfgSystem::readBool(vorn::Pointer<vorn::XmlElement> element, const std::string& name, bool& target) {
    vorn::Pointer<vorn::XmlElement> child = element->getElement(name);
    if (!child.isNull()) {
        target = vorn::DataConverter::toBool(child->getFirstValue());
    }
}

void CfgSystem::readUnsigned(vorn::Pointer<vorn::XmlElement> element, const std::string& name,
                             uint32_t& target) {
    vorn::Pointer<vorn::XmlElement> child = element->getElement(name);
    if (!child.isNull()) {
        target = vorn::DataConverter::toUnsignedInt(child->getFirstValue());
    }
}

void CfgSystem::readText(vorn::Pointer<vorn::XmlElement> element, const std::string& name,
                         std::string& target) {
    vorn::Pointer<vorn::XmlElement> child = element->getElement(name);
    if (!child.isNull()) {
        target = child->getFirstValue();
    }
}

vorn::Pointer<vorn::XmlElement> CfgSystem::newElement(const std::string& name) {
    // Returns a new, empty element for toXml to fill with children and hand to its caller.
    return vorn::DynamicPointer<vorn::XmlElement>(new vorn::XmlElement(name));
}

void CfgSystem::writeBool(vorn::Pointer<vorn::XmlElement> element, const std::string& name, bool value) {
    writeText(element, name, vorn::DataConverter::toStr(value, vorn::DataConverter::ONE_ZERO));
}

void CfgSystem::writeUnsigned(vorn::Pointer<vorn::XmlElement> element, const std::string& name,
                              uint32_t value) {
    writeText(element, name, vorn::DataConverter::toStr(value));
}

void CfgSystem::writeText(vorn::Pointer<vorn::XmlElement> element, const std::string& name,
                          const std::string& value) {
    vorn::Pointer<vorn::XmlElement> child = element->addElement(name);
    // An empty value gives a child with no text at all, so an empty string is written as an empty
    // element.
    if (!value.empty()) {
        child->addValue(value);
    }
}

} // namespace zel_client
