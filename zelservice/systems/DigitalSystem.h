#pragma once

#include <cstdint>
#include <string>

#include "vorn/Mutex.h"
#include "vorn/Pointer.h"

class VersionDto;

// Common base of the digital systems that the service drives.
class DigitalSystem {
public:
    // The kind of a system, as the system description and the configuration carry it.
    enum SystemType : unsigned int {
        VELMORA = 1,  // the USB command station
        HSI88 = 2     // the HSI-88 feedback interface
    };

    virtual ~DigitalSystem() = default;

    virtual void startSystem() = 0;
    virtual void stopSystem() = 0;
    virtual std::string getName() = 0;
    unsigned int getSystemId() const { return systemId; }
    virtual SystemType getSystemType() = 0;
    virtual std::string getPort() = 0;
    virtual bool isActive() = 0;
    virtual std::string getSerialNumber() { return std::string(); }
    virtual vorn::Pointer<VersionDto> getVersionDto() = 0;

protected:
    DigitalSystem() : systemId(0) {}

    uint32_t systemId;
    vorn::Mutex commandLock;
};
