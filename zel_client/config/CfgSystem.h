#pragma once

#include <cstdint>
#include <string>

#include "vorn/core/Pointer.h"
#include "vorn/xml/XmlElement.h"

namespace zel_client {

// The configuration of one digital system as a client edits it and sends it back to the service.
// Unlike the service's own configuration classes it is no vorn::Configuration: it reads its element
// when it is made and only writes itself back.
class CfgSystem {
public:
    virtual ~CfgSystem();

    // The system's configuration element, new, in the form of the service's configuration file.
    virtual vorn::Pointer<vorn::XmlElement> toXml() = 0;

protected:
    // The value of the child of that name into target; an absent child leaves target as it is. A text
    // that does not convert throws vorn::DataConverterException, a name given twice
    // vorn::XmlNameNotUniqueException.
    static void readBool(vorn::Pointer<vorn::XmlElement> element, const std::string& name, bool& target);
    static void readUnsigned(vorn::Pointer<vorn::XmlElement> element, const std::string& name,
                             uint32_t& target);
    static void readText(vorn::Pointer<vorn::XmlElement> element, const std::string& name,
                         std::string& target);

    static vorn::Pointer<vorn::XmlElement> newElement(const std::string& name);
    // A child with the value as its text: booleans as "1" and "0", numbers in decimal.
    static void writeBool(vorn::Pointer<vorn::XmlElement> element, const std::string& name, bool value);
    static void writeUnsigned(vorn::Pointer<vorn::XmlElement> element, const std::string& name,
                              uint32_t value);
    static void writeText(vorn::Pointer<vorn::XmlElement> element, const std::string& name,
                          const std::string& value);
};

} // namespace zel_client
