#pragma once

#include "vorn/core/Pointer.h"
#include "vorn/xml/XmlElement.h"
#include "zelservice/vocabulary/Dto.h"

// The track power of a booster (element Power). A query carries no state; booster 0 is not written.
class PowerDto : public Dto {
public:
    explicit PowerDto(vorn::Pointer<vorn::XmlElement> element);
    // No state yet.
    explicit PowerDto(unsigned int booster);
    ~PowerDto() override;

    vorn::Pointer<bool> getState() const { return state; }
    void setState(vorn::Pointer<bool> value) { state = value; }

    DtoType getDtoType() const override { return POWER_DTO; }
    vorn::Pointer<vorn::XmlElement> toXml() const override;
    ZelServiceInterface::FunctionGroup getFunctionGroup() const override {
        return ZelServiceInterface::POWER;
    }

private:
    unsigned int booster;
    vorn::Pointer<bool> state;
};
