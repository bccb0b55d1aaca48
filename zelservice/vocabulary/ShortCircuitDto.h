#pragma once

#include "vorn/core/Pointer.h"
#include "vorn/xml/XmlElement.h"
#include "zelservice/vocabulary/Dto.h"

// A short circuit at a booster (element ShortCircuit): present (true) or over (false).
class ShortCircuitDto : public Dto {
public:
    // The state text is required; booster 0 when Booster is absent.
    explicit ShortCircuitDto(vorn::Pointer<vorn::XmlElement> element);
    ShortCircuitDto(unsigned int booster, bool state);
    ~ShortCircuitDto() override;

    unsigned int getBooster() const { return booster; }
    bool getState() const { return state; }

    DtoType getDtoType() const override { return SHORT_CIRCUIT_DTO; }
    vorn::Pointer<vorn::XmlElement> toXml() const override;
    ZelServiceInterface::FunctionGroup getFunctionGroup() const override {
        return ZelServiceInterface::POWER;
    }

private:
    unsigned int booster;
    bool state;
};
