#pragma once

#include "vorn/Pointer.h"
#include "vorn/XmlElement.h"

namespace zel_client {

// The configuration of one digital system as a client edits it and sends it back to the service.
// Unlike the service's own configuration classes it is no vorn::Configuration: it reads its element
// when it is made and only writes itself back.
class CfgSystem {
public:
    virtual ~CfgSystem();

    // The system's configuration element, new, in the form of the service's configuration file.
    virtual vorn::Pointer<vorn::XmlElement> toXml() = 0;
};

} // namespace zel_client
