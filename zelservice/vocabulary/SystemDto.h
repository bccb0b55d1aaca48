/*
 * Holds one digital system's description for writing. The fields are filled through setters and
 * turned into XML by toXml. The protocol, bus and track lists are written only inside the
 * FunctionGroup that owns them, and only when that group is in functionGroups. A default protocol
 * travels with its group's list.
 */
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "vorn/core/Pointer.h"
#include "vorn/xml/XmlElement.h"
#include "zelservice/catalogues/SystemType.h"
#include "zelservice/vocabulary/DecoderProtocolDto.h"
#include "zelservice/vocabulary/Dto.h"
#include "zelservice/vocabulary/FeedbackBusDto.h"
#include "zelservice/vocabulary/LocoProtocolDto.h"
#include "zelservice/vocabulary/ProgramTrackDto.h"
#include "zelservice/vocabulary/VersionDto.h"

// The description of one digital system (element System): what it is, whether it runs and, for a
// running system, its function groups with their protocols, feedback buses and programming tracks.
// As a request it only asks for the description.
class SystemDto : public Dto {
public:
    // Starts with id 0, type 0, inactive, empty texts, no version, no defaults and empty lists.
    SystemDto();
    // The element is not read.
    explicit SystemDto(vorn::Pointer<vorn::XmlElement> element);
    ~SystemDto() override;

    unsigned int getSystemId() const { return systemId; }
    void setSystemId(unsigned int value) { systemId = value; }
    // Type 0 means no type has been set yet.
    SystemType getSystemType() const { return systemType; }
    void setSystemType(SystemType value) { systemType = value; }
    std::string getSystemName() const { return name; }
    void setSystemName(std::string value) { name = std::move(value); }
    std::string getPort() const { return port; }
    void setPort(std::string value) { port = std::move(value); }
    bool isActive() const { return active; }
    void setActive(bool value) { active = value; }
    std::string getSerialNumber() const { return serialNumber; }
    void setSerialNumber(std::string value) { serialNumber = std::move(value); }
    vorn::Pointer<VersionDto> getVersionDto() const { return version; }
    void setVersionDto(vorn::Pointer<VersionDto> value) { version = value; }

    // The lists are copied in and out; the objects in them are shared.
    std::vector<ZelServiceInterface::FunctionGroup> getFunctionGroups() const { return functionGroups; }
    // This list decides which lists are written at all. For example, loco protocols are set but
    // CONTROL is missing here: they do not appear in the XML.
    void setFunctionGroups(const std::vector<ZelServiceInterface::FunctionGroup>& value) {
        functionGroups = value;
    }
    // Written only inside the CONTROL group.
    std::vector<vorn::Pointer<LocoProtocolDto>> getLocoProtocolDtos() const { return locoProtocols; }
    void setLocoProtocolDtos(const std::vector<vorn::Pointer<LocoProtocolDto>>& value) {
        locoProtocols = value;
    }
    // Written only inside the SWITCH group.
    std::vector<vorn::Pointer<DecoderProtocolDto>> getDecoderProtocolDtos() const { return decoderProtocols; }
    void setDecoderProtocolDtos(const std::vector<vorn::Pointer<DecoderProtocolDto>>& value) {
        decoderProtocols = value;
    }
    // Written only inside the FEEDBACK group.
    std::vector<vorn::Pointer<FeedbackBusDto>> getFeedbackBusDtos() const { return feedbackBuses; }
    void setFeedbackBusDtos(const std::vector<vorn::Pointer<FeedbackBusDto>>& value) {
        feedbackBuses = value;
    }
    // Written only inside the PROGRAM group.
    std::vector<vorn::Pointer<ProgramTrackDto>> getProgramTrackDtos() const { return programTracks; }
    void setProgramTrackDtos(const std::vector<vorn::Pointer<ProgramTrackDto>>& value) {
        programTracks = value;
    }

    // Null: no default.
    void setDefaultLocoProtocol(vorn::Pointer<std::string> value) { defaultLocoProtocol = value; }
    // Written as the DefaultProtocol attribute of the SWITCH group; the loco default goes on
    // CONTROL the same way.
    void setDefaultDecoderProtocol(vorn::Pointer<std::string> value) { defaultDecoderProtocol = value; }

    // The name of a group in the description: "power" to "program"; the empty text for the others.
    static std::string toString(ZelServiceInterface::FunctionGroup group);

    DtoType getDtoType() const override { return SYSTEM_DTO; }
    vorn::Pointer<vorn::XmlElement> toXml() const override;
    // The service handles a SERVICE object as a whole rather than routing it by a device group.
    ZelServiceInterface::FunctionGroup getFunctionGroup() const override {
        return ZelServiceInterface::SERVICE;
    }

private:
    // Builds one FunctionGroup child from this description's lists; the group's name comes from
    // toString.
    vorn::Pointer<vorn::XmlElement> functionGroupToXml(ZelServiceInterface::FunctionGroup group) const;

    // Written as the Id attribute; 0 unless set.
    uint32_t systemId;
    SystemType systemType;
    std::string name;
    std::string port;
    bool active;
    std::string serialNumber;
    vorn::Pointer<VersionDto> version;
    std::vector<ZelServiceInterface::FunctionGroup> functionGroups;
    std::vector<vorn::Pointer<LocoProtocolDto>> locoProtocols;
    std::vector<vorn::Pointer<DecoderProtocolDto>> decoderProtocols;
    std::vector<vorn::Pointer<FeedbackBusDto>> feedbackBuses;
    // Both defaults are written only through functionGroupToXml; there are no getters for them.
    vorn::Pointer<std::string> defaultLocoProtocol;
    vorn::Pointer<std::string> defaultDecoderProtocol;
    std::vector<vorn::Pointer<ProgramTrackDto>> programTracks;
};
