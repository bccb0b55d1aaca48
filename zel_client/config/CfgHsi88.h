#pragma once

#include <cstdint>

#include "vorn/core/Pointer.h"
#include "vorn/xml/XmlElement.h"
#include "zel_client/config/CfgSystem.h"

namespace zel_client {

// The configuration of an HSI-88 feedback interface: whether the service starts it, how it reaches the
// interface, and the number of feedback modules on each of its three busses.
class CfgHsi88 : public CfgSystem {
public:
    // How the service reaches the interface. The type is fixed so that any number can be held: one
    // that is neither USB nor COM stands for no known type and is not written.
    enum PortType : uint32_t { PORT_TYPE_NONE = 0, PORT_TYPE_USB = 1, PORT_TYPE_COM = 2 };

    // Reads the Hsi88 element; vorn::NullPointerException for a null element.
    explicit CfgHsi88(vorn::Pointer<vorn::XmlElement> element);
    ~CfgHsi88() override;

    // Sets every value to its default, then reads the element's children over them.
    void parseXml(vorn::Pointer<vorn::XmlElement> element);

    bool isEnabled() const { return enabled; }
    PortType getPortType() const { return portType; }
    unsigned int getPort() const { return port; }
    unsigned int getModulsLeft() const { return modulsLeft; }
    unsigned int getModulsMiddle() const { return modulsMiddle; }
    unsigned int getModulsRight() const { return modulsRight; }

    // Stored as given; nothing is checked.
    void setEnabled(bool on) { enabled = on; }
    void setPortType(PortType type) { portType = type; }
    void setPort(unsigned int number) { port = number; }
    void setModulsLeft(unsigned int count) { modulsLeft = count; }
    void setModulsMiddle(unsigned int count) { modulsMiddle = count; }
    void setModulsRight(unsigned int count) { modulsRight = count; }

    // A new Hsi88 element without attributes.
    vorn::Pointer<vorn::XmlElement> toXml() override;

private:
    bool enabled;
    PortType portType;
    uint32_t port;
    uint32_t modulsLeft;
    uint32_t modulsMiddle;
    uint32_t modulsRight;
};

} // namespace zel_client
