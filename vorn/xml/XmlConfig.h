#pragma once

#include <cstdint>
#include <string>

#include "vorn/core/Pointer.h"
#include "vorn/text/DataConverter.h"
#include "vorn/xml/Configuration.h"
#include "vorn/xml/XmlElement.h"

namespace vorn {

// Typed access to the values of a configuration element: one child element per value, holding the
// value's text. update reads a named child into a variable and tells whether the variable changed;
// a missing child leaves the variable as it was. set appends a child.
class XmlConfig {
public:
    explicit XmlConfig(std::string name);
    explicit XmlConfig(Pointer<XmlElement> element);
    virtual ~XmlConfig();

    Pointer<XmlElement> getXmlElement();

    bool update(std::string name, bool& value);
    bool update(std::string name, uint32_t& value);
    bool update(std::string name, uint32_t& value, int decimals);
    bool update(std::string name, int32_t& value);
    bool update(std::string name, int32_t& value, int decimals);
    bool update(std::string name, std::string& value);
    void update(std::string name, Configuration& configuration);
    // A null element leaves the configuration untouched.
    void update(Pointer<XmlElement> element, Configuration& configuration);

    void set(std::string name, std::string value);
    void set(std::string name, uint32_t value);
    void set(std::string name, uint32_t value, bool hex);
    void set(std::string name, uint32_t value, int decimals);
    void set(std::string name, int32_t value);
    void set(std::string name, int32_t value, int decimals);
    void set(std::string name, bool value, DataConverter::BoolFormat format);
    void set(Configuration& configuration);

private:
    // The child's first value; false when there is no child of that name.
    bool findValue(std::string& name, std::string& text);
    template <class T> bool store(T& variable, const T& value);

    Pointer<XmlElement> element;
};

} // namespace vorn
