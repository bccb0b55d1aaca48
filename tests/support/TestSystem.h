#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/Latch.h"
#include "vorn/core/Pointer.h"
#include "zelservice/catalogues/ZelNls.h"
#include "zelservice/systems/DigitalSystem.h"
#include "zelservice/vocabulary/CvRegisterDto.h"
#include "zelservice/vocabulary/DecoderDto.h"
#include "zelservice/vocabulary/FeedbackBusDto.h"
#include "zelservice/vocabulary/FeedbackDto.h"
#include "zelservice/vocabulary/LocoDto.h"
#include "zelservice/vocabulary/PowerDto.h"
#include "zelservice/vocabulary/ProgramModeDto.h"
#include "zelservice/vocabulary/ProgramTrackDto.h"
#include "zelservice/vocabulary/QuenorFinderDto.h"
#include "zelservice/vocabulary/ResponseDto.h"
#include "zelservice/vocabulary/ShortCircuitDto.h"
#include "zelservice/vocabulary/VersionDto.h"

// A digital system whose description is set by the test. With handlers on (the default) every
// per-object handler records its name and answers with the request's object; with them off the
// base's handlers answer. A test may hook into the handlers (to block on a latch or fire events).
class TestSystem : public DigitalSystem {
public:
    explicit TestSystem(unsigned int id, SystemType systemType = HSI88)
        : DigitalSystem(id), type(systemType) {}

    // Settings; set them before the system is shared with other threads.
    bool handlers = true;
    bool active = true;
    bool enabled = true;
    std::string name = "HSI-88";
    std::string port = "COM3";
    std::string serialNumber;
    std::set<ZelServiceInterface::FunctionGroup> groups;
    std::set<std::string> locoProtocols;
    std::set<std::string> decoderProtocols;
    vorn::Pointer<std::string> defaultLocoProtocol;
    vorn::Pointer<std::string> defaultDecoderProtocol;
    vorn::Pointer<VersionDto> version;
    std::vector<vorn::Pointer<FeedbackBusDto>> feedbackBuses;
    std::vector<vorn::Pointer<ProgramTrackDto>> programTracks;
    // Runs inside every recording handler, with the command lock held.
    std::function<void(const std::string& handler)> onHandler;
    // Runs inside startSystem; may throw.
    std::function<void()> onStart;

    // What happened, in order: "start", "stop" and the names of the handlers called.
    std::vector<std::string> getLog() {
        std::lock_guard<std::mutex> lock(logMutex);
        return log;
    }

    void startSystem() override {
        record("start");
        if (onStart) {
            onStart();
        }
    }
    void stopSystem() override { record("stop"); }

    using DigitalSystem::isSupported;
    bool isSupported(ZelServiceInterface::FunctionGroup group) override { return groups.count(group) != 0; }
    bool isSupported(vorn::Pointer<LocoProtocol> protocol) override {
        return locoProtocols.count(protocol->getId()) != 0;
    }
    bool isSupported(vorn::Pointer<DecoderProtocol> protocol) override {
        return decoderProtocols.count(protocol->getId()) != 0;
    }
    std::string getName() override { return name; }
    SystemType getSystemType() override { return type; }
    std::string getPort() override { return port; }
    bool isActive() override { return active; }
    bool isEnabled() override { return enabled; }
    unsigned int getInactiveMessageId() override {
        return type == VELMORA ? ZelNls::VELMORA_INACTIVE : ZelNls::HSI88_INACTIVE;
    }
    std::string getSerialNumber() override { return serialNumber; }
    vorn::Pointer<VersionDto> getVersionDto() override { return version; }

    // Reached from outside so that tests can look at the pieces of the description.
    using DigitalSystem::getProgramProtocolDto;

protected:
    vorn::Pointer<std::string> getDefaultLocoProtocol() override { return defaultLocoProtocol; }
    vorn::Pointer<std::string> getDefaultDecoderProtocol() override { return defaultDecoderProtocol; }
    std::vector<vorn::Pointer<FeedbackBusDto>> getFeedbackBusDtos() override { return feedbackBuses; }
    std::vector<vorn::Pointer<ProgramTrackDto>> getProgramTrackDtos() override { return programTracks; }

#define TEST_SYSTEM_HANDLER(NAME, TYPE)                                                                      \
    vorn::Pointer<ResponseDto> NAME(vorn::Pointer<TYPE> dto) override {                                      \
        if (!handlers) {                                                                                     \
            return DigitalSystem::NAME(dto);                                                                 \
        }                                                                                                    \
        return handled(#NAME, dto);                                                                          \
    }
    TEST_SYSTEM_HANDLER(handleCmdSetPower, PowerDto)
    TEST_SYSTEM_HANDLER(handleCmdSetLoco, LocoDto)
    TEST_SYSTEM_HANDLER(handleCmdSetDecoder, DecoderDto)
    TEST_SYSTEM_HANDLER(handleCmdSetCvRegister, CvRegisterDto)
    TEST_SYSTEM_HANDLER(handleCmdSetProgramMode, ProgramModeDto)
    TEST_SYSTEM_HANDLER(handleCmdSetQuenorFinder, QuenorFinderDto)
    TEST_SYSTEM_HANDLER(handleCmdSetShortCircuit, ShortCircuitDto)
    TEST_SYSTEM_HANDLER(handleCmdQueryPower, PowerDto)
    TEST_SYSTEM_HANDLER(handleCmdQueryLoco, LocoDto)
    TEST_SYSTEM_HANDLER(handleCmdQueryDecoder, DecoderDto)
    TEST_SYSTEM_HANDLER(handleCmdQueryVersion, VersionDto)
    TEST_SYSTEM_HANDLER(handleCmdQueryFeedback, FeedbackDto)
    TEST_SYSTEM_HANDLER(handleCmdQueryCvRegister, CvRegisterDto)
    TEST_SYSTEM_HANDLER(handleCmdQueryProgramMode, ProgramModeDto)
    TEST_SYSTEM_HANDLER(handleCmdQueryFeedbackBus, FeedbackBusDto)
#undef TEST_SYSTEM_HANDLER

private:
    void record(const std::string& entry) {
        std::lock_guard<std::mutex> lock(logMutex);
        log.push_back(entry);
    }

    vorn::Pointer<ResponseDto> handled(const std::string& handler, vorn::Pointer<Dto> dto) {
        record(handler);
        if (onHandler) {
            onHandler(handler);
        }
        return vorn::DynamicPointer<ResponseDto>(new ResponseDto(dto));
    }

    SystemType type;
    std::mutex logMutex;
    std::vector<std::string> log;
};
