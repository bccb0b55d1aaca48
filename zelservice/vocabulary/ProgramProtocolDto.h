/*
 * Declares the answer object for one programming protocol. It holds a protocol, whether reading is
 * supported, and the highest address, CV register and CV value, all set only through setters and
 * never read from XML.
 */
#pragma once

#include <cstdint>

#include "vorn/core/Pointer.h"
#include "vorn/xml/XmlElement.h"
#include "zelservice/catalogues/ProgramProtocol.h"
#include "zelservice/vocabulary/Dto.h"

// One protocol of a programming track with its limits (element ProgramProtocol); written only.
class ProgramProtocolDto : public Dto {
public:
    // Read not supported, limits 0 until set.
    explicit ProgramProtocolDto(vorn::Pointer<ProgramProtocol> protocol);
    ~ProgramProtocolDto() override;

    // There are no getters: these values reach the outside only through toXml.
    void setReadSupported(bool value) { readSupported = value; }
    void setMaxAddress(unsigned int value) { maxAddress = value; }
    void setMaxCvRegister(unsigned int value) { maxCvRegister = value; }
    void setMaxCvValue(unsigned int value) { maxCvValue = value; }

    DtoType getDtoType() const override { return PROGRAM_PROTOCOL_DTO; }
    vorn::Pointer<vorn::XmlElement> toXml() const override;
    ZelServiceInterface::FunctionGroup getFunctionGroup() const override {
        return ZelServiceInterface::PROGRAM;
    }

private:
    vorn::Pointer<ProgramProtocol> protocol;
    // The constructor sets this to false, so a protocol claims no read support unless told
    // otherwise.
    bool readSupported;
    // The limits are fixed 32-bit fields filled from unsigned int setters.
    uint32_t maxAddress;
    uint32_t maxCvRegister;
    uint32_t maxCvValue;
};
