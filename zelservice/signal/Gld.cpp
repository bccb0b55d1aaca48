#include "zelservice/signal/Gld.h"

Gld::Gld(vorn::Pointer<LocoProtocol> locoProtocol, unsigned int locoAddress, LocoDirection locoDirection,
         unsigned int speedStep, vorn::Pointer<bool> functionStates)
    : protocol(locoProtocol), address(locoAddress), direction(locoDirection), speed(speedStep),
      functions(functionStates.clone()), idle(false), toggleImpulse(false), emergencyStop(false),
      multiProtocol(false) {}

Gld::Gld(const Gld& other)
    : protocol(other.protocol), address(other.address), direction(other.direction), speed(other.speed),
      functions(other.functions.clone()), idle(other.idle), toggleImpulse(other.toggleImpulse),
      emergencyStop(other.emergencyStop), multiProtocol(other.multiProtocol) {}

Gld& Gld::operator=(const Gld& other) {
    if (this != &other) {
        protocol = other.protocol;
        address = other.address;
        direction = other.direction;
        speed = other.speed;
        functions = other.functions.clone();
        idle = other.idle;
        toggleImpulse = other.toggleImpulse;
        emergencyStop = other.emergencyStop;
        multiProtocol = other.multiProtocol;
    }
    return *this;
}

Gld::~Gld() = default;

bool Gld::getFunction(uint16_t index) const {
    if (index >= getNumberOfFunctions()) {
        return false;
    }
    return *functions[index];
}
