#pragma once

#include <cstdint>

#include "vorn/core/Pointer.h"
#include "vorn/xml/XmlElement.h"
#include "zelservice/vocabulary/Dto.h"

// Gives the decoder with decoder id Id the address Address (element QuenorFinder); Function, when
// given, is switched on at the new address right afterwards.
class QuenorFinderDto : public Dto {
public:
    // Throws ZelException 61 without Id (read first), then 25 without Address.
    explicit QuenorFinderDto(vorn::Pointer<vorn::XmlElement> element);
    ~QuenorFinderDto() override;

    uint32_t getId() const { return id; }
    unsigned int getAddress() const { return address; }
    // Null when not given; 0 is a given function.
    vorn::Pointer<unsigned int> getFunction() const { return function; }

    DtoType getDtoType() const override { return QUENOR_FINDER_DTO; }
    vorn::Pointer<vorn::XmlElement> toXml() const override;
    ZelServiceInterface::FunctionGroup getFunctionGroup() const override {
        return ZelServiceInterface::PROGRAM;
    }

private:
    uint32_t id;
    unsigned int address;
    vorn::Pointer<unsigned int> function;
};
