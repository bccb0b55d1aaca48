#pragma once

#include <map>
#include <string>

#include "vorn/core/Pointer.h"
#include "vorn/xml/XmlElement.h"
#include "zelservice/catalogues/LocoProtocol.h"
#include "zelservice/vocabulary/Dto.h"

enum LocoDirection : unsigned int { DIRECTION_NONE = 0, DIRECTION_FORWARDS = 1, DIRECTION_REARWARDS = 2 };

// One locomotive decoder (element Loco): a request's changes, an answer, an event or the stored state.
// Only the address is always there. The getters of the optional values share the value with this
// object (the speed step is rescaled in place that way); getFunction alone hands out a copy.
class LocoDto : public Dto {
public:
    // Throws ZelException 25 without Address, 27 for an unknown Protocol; checks no ranges.
    explicit LocoDto(vorn::Pointer<vorn::XmlElement> element);
    // The state of a locomotive: speed base from the protocol, nothing else given. protocol must be set.
    LocoDto(unsigned int address, vorn::Pointer<LocoProtocol> protocol);
    ~LocoDto() override;

    unsigned int getAddress() const { return address; }

    vorn::Pointer<LocoProtocol> getProtocol() const { return protocol; }
    void setProtocol(vorn::Pointer<LocoProtocol> value) { protocol = value; }

    LocoDirection getDirection() const { return direction; }
    void setDirection(LocoDirection value) { direction = value; }

    vorn::Pointer<unsigned int> getSpeedStep() const { return speedStep; }
    void setSpeedStep(vorn::Pointer<unsigned int> value) { speedStep = value; }

    // 0 when not given.
    unsigned int getSpeedBase() const { return speedBase; }
    void setSpeedBase(unsigned int value) { speedBase = value; }

    vorn::Pointer<bool> getToggleImpulse() const { return toggleImpulse; }
    void setToggleImpulse(vorn::Pointer<bool> value) { toggleImpulse = value; }

    vorn::Pointer<bool> getEmergencyStop() const { return emergencyStop; }
    void setEmergencyStop(vorn::Pointer<bool> value) { emergencyStop = value; }

    vorn::Pointer<bool> getMultiProtocol() const { return multiProtocol; }
    void setMultiProtocol(vorn::Pointer<bool> value) { multiProtocol = value; }

    // Null when the function is not given; otherwise a copy of its value.
    vorn::Pointer<unsigned int> getFunction(unsigned int number) const;
    void setFunction(unsigned int number, unsigned int value) { functions[number] = value; }

    // Lower-cases text in place; "forwards" and "rearwards" are known, anything else is no direction.
    static LocoDirection convertStringToDirection(std::string& text);

    DtoType getDtoType() const override { return LOCO_DTO; }
    // Throws vorn::NullPointerException when the protocol is not set.
    vorn::Pointer<vorn::XmlElement> toXml() const override;
    ZelServiceInterface::FunctionGroup getFunctionGroup() const override {
        return ZelServiceInterface::CONTROL;
    }

private:
    unsigned int address;
    vorn::Pointer<LocoProtocol> protocol;
    LocoDirection direction;
    vorn::Pointer<bool> toggleImpulse;
    vorn::Pointer<bool> emergencyStop;
    vorn::Pointer<unsigned int> speedStep;
    unsigned int speedBase;
    std::map<unsigned int, unsigned int> functions;
    vorn::Pointer<bool> multiProtocol;
};
