#pragma once

#include "vorn/core/Pointer.h"
#include "vorn/xml/XmlElement.h"

namespace vorn {

// A configuration object that fills itself from an element and writes its settings as one.
class Configuration {
public:
    virtual ~Configuration();

    virtual void update(Pointer<XmlElement> element) = 0;
    virtual Pointer<XmlElement> toXml() = 0;
};

} // namespace vorn
