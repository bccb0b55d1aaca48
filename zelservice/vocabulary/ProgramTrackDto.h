#pragma once

#include <cstdint>
#include <vector>

#include "vorn/core/Pointer.h"
#include "vorn/xml/XmlElement.h"
#include "zelservice/vocabulary/Dto.h"
#include "zelservice/vocabulary/ProgramProtocolDto.h"

// One programming track of a system with its protocols (element ProgramTrack); written only.
class ProgramTrackDto : public Dto {
public:
    // The decoder finder support stays absent until set.
    ProgramTrackDto(unsigned int trackNumber,
                    const std::vector<vorn::Pointer<ProgramProtocolDto>>& protocols);
    ~ProgramTrackDto() override;

    void setQuenorFinder(bool value);

    DtoType getDtoType() const override { return PROGRAM_TRACK_DTO; }
    vorn::Pointer<vorn::XmlElement> toXml() const override;
    ZelServiceInterface::FunctionGroup getFunctionGroup() const override {
        return ZelServiceInterface::PROGRAM;
    }

private:
    uint32_t trackNumber;
    vorn::Pointer<bool> quenorFinder;
    std::vector<vorn::Pointer<ProgramProtocolDto>> protocols;
};
