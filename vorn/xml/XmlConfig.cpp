/*
 * Reads and writes settings as named child elements of one element. Each typed update finds the
 * unique child of that name, converts its first value with DataConverter and stores it only when
 * it differs, so the result reports a real change. set converts the other way and appends a new
 * child. Nested configurations read from and write to a child element of their own.
 */
#include "vorn/xml/XmlConfig.h"

#include <utility>

namespace vorn {

XmlConfig::XmlConfig(std::string name)
    : element(DynamicPointer<XmlElement>(new XmlElement(std::move(name)))) {}

XmlConfig::XmlConfig(Pointer<XmlElement> root) : element(std::move(root)) {}

XmlConfig::~XmlConfig() = default;

Pointer<XmlElement> XmlConfig::getXmlElement() {
    return element;
}

// getElement throws when several children share the name; a child without any value yields the
// empty string.
bool XmlConfig::findValue(std::string& name, std::string& text) {
    Pointer<XmlElement> child = element->getElement(name);
    if (child.isNull()) {
        return false;
    }
    text = child->getFirstValue();
    return true;
}

// Compares before assigning so callers can react only to settings that changed; T needs
// operator==.
template <class T> bool XmlConfig::store(T& variable, const T& value) {
    if (variable == value) {
        return false;
    }
    variable = value;
    return true;
}

bool XmlConfig::update(std::string name, bool& value) {
    std::string text;
    // The && skips conversion when the child is missing, leaving value as it was and returning
    // false.
    return findValue(name, text) && store(value, DataConverter::toBool(text));
}

bool XmlConfig::update(std::string name, uint32_t& value) {
    return update(std::move(name), value, 0);
}

bool XmlConfig::update(std::string name, uint32_t& value, int decimals) {
    std::string text;
    // decimals goes to toUnsignedInt unchanged; the overload without it passes 0.
    return findValue(name, text) && store(value, DataConverter::toUnsignedInt(text, decimals));
}

bool XmlConfig::update(std::string name, int32_t& value) {
    return update(std::move(name), value, 0);
}

bool XmlConfig::update(std::string name, int32_t& value, int decimals) {
    std::string text;
    return findValue(name, text) && store(value, DataConverter::toInt(text, decimals));
}

bool XmlConfig::update(std::string name, std::string& value) {
    std::string text;
    return findValue(name, text) && store(value, text);
}

// A missing child leaves the configuration untouched; a duplicated name throws from getElement.
void XmlConfig::update(std::string name, Configuration& configuration) {
    Pointer<XmlElement> child = element->getElement(std::move(name));
    if (!child.isNull()) {
        configuration.update(child);
    }
}

void XmlConfig::update(Pointer<XmlElement> child, Configuration& configuration) {
    if (!child.isNull()) {
        configuration.update(child);
    }
}

// Appends without looking for an existing child of that name, so setting one name twice makes a
// later update of it throw.
void XmlConfig::set(std::string name, std::string value) {
    Pointer<XmlElement> child = DynamicPointer<XmlElement>(new XmlElement(std::move(name)));
    child->addValue(std::move(value));
    element->addElement(child);
}

void XmlConfig::set(std::string name, uint32_t value) {
    set(std::move(name), DataConverter::toStr(value));
}

void XmlConfig::set(std::string name, uint32_t value, bool hex) {
    set(std::move(name), DataConverter::toStr(value, hex));
}

void XmlConfig::set(std::string name, uint32_t value, int decimals) {
    set(std::move(name), DataConverter::toStr(value, decimals));
}

void XmlConfig::set(std::string name, int32_t value) {
    set(std::move(name), DataConverter::toStr(value));
}

void XmlConfig::set(std::string name, int32_t value, int decimals) {
    set(std::move(name), DataConverter::toStr(value, decimals));
}

void XmlConfig::set(std::string name, bool value, DataConverter::BoolFormat format) {
    set(std::move(name), DataConverter::toStr(value, format));
}

// Appends whatever element toXml returns; addElement throws NullPointerException for a null one.
void XmlConfig::set(Configuration& configuration) {
    element->addElement(configuration.toXml());
}

} // namespace vorn
