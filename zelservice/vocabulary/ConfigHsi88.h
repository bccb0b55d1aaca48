#pragma once

#include <cstdint>
#include <string>

#include "vorn/core/Pointer.h"
#include "vorn/log/Logger.h"
#include "vorn/xml/XmlElement.h"
#include "zelservice/vocabulary/ConfigSystem.h"

// The Hsi88 element: how one HSI-88 feedback interface is reached and how many feedback modules hang
// on each of its three buses. The HSI-88 system reads the values at each start and judges them there.
class ConfigHsi88 : public ConfigSystem {
public:
    ConfigHsi88();
    ~ConfigHsi88() override;

    bool isEnabled() const { return copyOf(enabled); }
    // In upper case ("USB", "COM"), whatever case the file used; the file keeps its own.
    std::string getPortType() const;
    uint32_t getPort() const { return copyOf(port); }
    uint32_t getModulsLeft() const { return copyOf(modulsLeft); }
    uint32_t getModulsMiddle() const { return copyOf(modulsMiddle); }
    uint32_t getModulsRight() const { return copyOf(modulsRight); }

protected:
    void read(vorn::Pointer<vorn::XmlElement> element) override;
    vorn::Pointer<vorn::XmlElement> write() override;

private:
    static vorn::Logger logger;

    bool enabled;
    std::string portType;
    uint32_t port;
    uint32_t modulsLeft;
    uint32_t modulsMiddle;
    uint32_t modulsRight;
};
