#pragma once

#include <cstdint>

#include "vorn/core/Pointer.h"
#include "vorn/xml/XmlElement.h"
#include "zelservice/catalogues/LocoProtocol.h"
#include "zelservice/vocabulary/Dto.h"

// One locomotive protocol of a system with the limits the system gives it (element LocoProtocol).
// As a request it only names the protocol.
class LocoProtocolDto : public Dto {
public:
    // Limits 0, no absolute direction until set.
    explicit LocoProtocolDto(vorn::Pointer<LocoProtocol> protocol);
    // Reads the protocol id from the element's text and nothing else; an unknown id throws
    // ZelException 27.
    explicit LocoProtocolDto(vorn::Pointer<vorn::XmlElement> element);
    ~LocoProtocolDto() override;

    vorn::Pointer<LocoProtocol> getProtocol() const { return protocol; }

    unsigned int getMaxAddress() const { return maxAddress; }
    void setMaxAddress(unsigned int value) { maxAddress = value; }
    unsigned int getMaxSpeedStep() const { return maxSpeedStep; }
    void setMaxSpeedStep(unsigned int value) { maxSpeedStep = value; }
    unsigned int getMaxFunctions() const { return maxFunctions; }
    void setMaxFunctions(unsigned int value) { maxFunctions = value; }
    bool isAbsoluteDirection() const { return absoluteDirection; }
    void setAbsoluteDirection(bool value) { absoluteDirection = value; }

    DtoType getDtoType() const override { return LOCO_PROTOCOL_DTO; }
    vorn::Pointer<vorn::XmlElement> toXml() const override;
    ZelServiceInterface::FunctionGroup getFunctionGroup() const override {
        return ZelServiceInterface::CONTROL;
    }

private:
    vorn::Pointer<LocoProtocol> protocol;
    uint32_t maxAddress;
    uint32_t maxSpeedStep;
    uint32_t maxFunctions;
    bool absoluteDirection;
};
