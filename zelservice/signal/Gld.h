#pragma once

#include <cstdint>

#include "vorn/core/Pointer.h"
#include "zelservice/catalogues/LocoProtocol.h"
#include "zelservice/vocabulary/LocoDto.h"

// The signal state of one locomotive as the track formats encode it. A value: every copy has a function
// array of its own, so a copy handed to another thread shares nothing but the immutable protocol.
class Gld {
public:
    // functions may be null (no functions); it is copied, never shared.
    Gld(vorn::Pointer<LocoProtocol> protocol, unsigned int address, LocoDirection direction,
        unsigned int speed, vorn::Pointer<bool> functions);
    Gld(const Gld& other);
    Gld& operator=(const Gld& other);
    ~Gld();

    unsigned int getAddress() const { return address; }
    LocoDirection getDirection() const { return direction; }
    void setDirection(LocoDirection value) { direction = value; }
    unsigned int getSpeed() const { return speed; }
    void setSpeed(unsigned int value) { speed = value; }
    vorn::Pointer<LocoProtocol> getProtocol() const { return protocol; }
    void setProtocol(vorn::Pointer<LocoProtocol> value) { protocol = value; }

    // A placeholder of the refresh cycle (idle or beacon), not a real locomotive.
    bool isIdle() const { return idle; }
    void setIdle(bool value) { idle = value; }
    bool isToggleImpulse() const { return toggleImpulse; }
    void setToggleImpulse(bool value) { toggleImpulse = value; }
    bool isEmergencyStop() const { return emergencyStop; }
    void setEmergencyStop(bool value) { emergencyStop = value; }
    // The locomotive may change its protocol: the refresh cycle then keeps only its latest entry.
    bool isMultiProtocol() const { return multiProtocol; }
    void setMultiProtocol(bool value) { multiProtocol = value; }

    uint16_t getNumberOfFunctions() const { return static_cast<uint16_t>(functions.size()); }
    // false for a function the state does not carry.
    bool getFunction(uint16_t index) const;

private:
    vorn::Pointer<LocoProtocol> protocol;
    uint32_t address;
    LocoDirection direction;
    uint32_t speed;
    vorn::Pointer<bool> functions;
    bool idle;
    bool toggleImpulse;
    bool emergencyStop;
    bool multiProtocol;
};
