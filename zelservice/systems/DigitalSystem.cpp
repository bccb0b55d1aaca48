/*
 * Provides the dispatch shared by the digital systems. execute takes the command lock and passes
 * Set and Query to handleCmdSet or handleCmdQuery, which pick one virtual handler by the object's
 * kind; Restart stops and starts the system. Most base handlers throw through notSupported. The
 * system and protocol queries are built from getSystemDto and the protocol description builders,
 * which ask the virtual isSupported and limit getters, so a subclass's overrides shape those
 * answers. fireEvent hands events to the listeners at the listener-set place of the lock order.
 */
#include "zelservice/systems/DigitalSystem.h"

#include <exception>

#include "vorn/thread/Synchronizer.h"
#include "zelservice/catalogues/ZelException.h"
#include "zelservice/catalogues/ZelNls.h"
#include "zelservice/vocabulary/CvRegisterDto.h"
#include "zelservice/vocabulary/DecoderDto.h"
#include "zelservice/vocabulary/DecoderProtocolDto.h"
#include "zelservice/vocabulary/EventDto.h"
#include "zelservice/vocabulary/FeedbackBusDto.h"
#include "zelservice/vocabulary/FeedbackDto.h"
#include "zelservice/vocabulary/LocoDto.h"
#include "zelservice/vocabulary/LocoProtocolDto.h"
#include "zelservice/vocabulary/PowerDto.h"
#include "zelservice/vocabulary/ProgramModeDto.h"
#include "zelservice/vocabulary/ProgramProtocolDto.h"
#include "zelservice/vocabulary/ProgramTrackDto.h"
#include "zelservice/vocabulary/QuenorFinderDto.h"
#include "zelservice/vocabulary/ResponseDto.h"
#include "zelservice/vocabulary/RestartDto.h"
#include "zelservice/vocabulary/ShortCircuitDto.h"
#include "zelservice/vocabulary/SystemDto.h"
#include "zelservice/vocabulary/VersionDto.h"

namespace {

// Never returns; the return type only lets each handler end in a single return statement.
vorn::Pointer<ResponseDto> notSupported() {
    throw ZelException(ZelNls::OBJECT_NOT_SUPPORTED);
}

// Wraps a described object as the content of the answer the query handlers give.
vorn::Pointer<ResponseDto> answer(vorn::Pointer<Dto> content) {
    return vorn::DynamicPointer<ResponseDto>(new ResponseDto(content));
}

} // namespace

vorn::Logger DigitalSystem::logger = vorn::Logger::getInstance(vorn::Logger::ERROR, "DigitalSystem");

DigitalSystem::DigitalSystem(unsigned int assignedId) : systemId(assignedId) {}

DigitalSystem::~DigitalSystem() = default;

vorn::Pointer<ResponseDto> DigitalSystem::execute(ZelServiceInterface::Command command,
                                                  vorn::Pointer<Dto> dto) {
    // The guard enters the lock order before it locks and lasts for the whole switch, so handlers,
    // and the events they fire, run under the lock.
    CommandGuard lock(*this);
    switch (command) {
    case ZelServiceInterface::SET:
        // Restart needs no object, so only Set and Query check for null.
        if (dto.isNull()) {
            throw ZelException(ZelNls::NO_OBJECT_FOR_COMMAND);
        }
        return handleCmdSet(dto);
    case ZelServiceInterface::QUERY:
        if (dto.isNull()) {
            throw ZelException(ZelNls::NO_OBJECT_FOR_COMMAND);
        }
        return handleCmdQuery(dto);
    case ZelServiceInterface::RESTART:
        return handleCmdRestart();
    // Any command other than Set, Query or Restart throws COMMAND_NOT_SUPPORTED.
    default:
        throw ZelException(ZelNls::COMMAND_NOT_SUPPORTED);
    }
}

// By default no protocol is supported, so a system that does not override this lists none and
// refuses each protocol query with PROTOCOL_NOT_SUPPORTED.
bool DigitalSystem::isSupported(vorn::Pointer<LocoProtocol> /*protocol*/) {
    return false;
}

bool DigitalSystem::isSupported(vorn::Pointer<DecoderProtocol> /*protocol*/) {
    return false;
}

// An empty serial number unless the system overrides this.
std::string DigitalSystem::getSerialNumber() {
    return std::string();
}

// These limits default to the catalogue's values; getLocoProtocolDto, adaptSpeedStep and the
// locomotive merge call the virtual getters, so an override changes both the description and the
// merge.
unsigned int DigitalSystem::getMaxFunctions(vorn::Pointer<LocoProtocol> protocol) {
    return protocol->getMaxFunctions();
}

unsigned int DigitalSystem::getMaxSpeedStep(vorn::Pointer<LocoProtocol> protocol) {
    return protocol->getMaxSpeedStep();
}

unsigned int DigitalSystem::getMaxLocoAddress(vorn::Pointer<LocoProtocol> protocol) {
    return protocol->getMaxAddress();
}

unsigned int DigitalSystem::getMaxDecoderAddress(vorn::Pointer<DecoderProtocol> protocol) {
    return protocol->getMaxAddress();
}

unsigned int DigitalSystem::getMaxProgramAddress(vorn::Pointer<ProgramProtocol> protocol) {
    return protocol->getMaxAddress();
}

void DigitalSystem::fireEvent(vorn::Pointer<EventDto> event) {
    try {
        // Records the listener set in the lock order, after the command lock that the caller may
        // hold.
        LockOrder::Taken order(LockOrder::SYSTEM_LISTENERS, this);
        notifyListeners([&event](DigitalSystemListener& listener) { listener.notifyEvent(event); });
    } catch (const std::exception& e) {
        logger.error("System %u: a listener failed on an event: %s", static_cast<unsigned int>(systemId),
                     e.what());
    } catch (...) {
        logger.error("System %u: a listener failed on an event", static_cast<unsigned int>(systemId));
    }
}

vorn::Pointer<SystemDto> DigitalSystem::getSystemDto() {
    vorn::Pointer<SystemDto> system = vorn::DynamicPointer<SystemDto>(new SystemDto());
    system->setSystemId(getSystemId());
    system->setSystemType(getSystemType());
    system->setSystemName(getName());
    system->setPort(getPort());
    system->setActive(isActive());
    system->setSerialNumber(getSerialNumber());
    // Everything after this point describes a running system, such as its version, protocols and
    // buses.
    if (!isActive()) {
        return system;
    }
    system->setVersionDto(getVersionDto());
    system->setFunctionGroups(getFunctionGroups());
    system->setLocoProtocolDtos(getLocoProtocolDtos());
    system->setDecoderProtocolDtos(getDecoderProtocolDtos());
    system->setFeedbackBusDtos(getFeedbackBusDtos());
    system->setDefaultLocoProtocol(getDefaultLocoProtocol());
    system->setDefaultDecoderProtocol(getDefaultDecoderProtocol());
    system->setProgramTrackDtos(getProgramTrackDtos());
    return system;
}

vorn::Pointer<std::string> DigitalSystem::getDefaultLocoProtocol() {
    return vorn::Pointer<std::string>();
}

vorn::Pointer<std::string> DigitalSystem::getDefaultDecoderProtocol() {
    return vorn::Pointer<std::string>();
}

vorn::Pointer<ResponseDto> DigitalSystem::handleCmdRestart() {
    // The system is stopped before it is started, even when it was not running.
    stopSystem();
    startSystem();
    // A system that did not come up has restarted all the same: the other clients hear of it and find it
    // inactive, while the requester, who asked for it to run, is told that it does not.
    vorn::Pointer<ResponseDto> response =
        isEnabled() && !isActive()
            ? vorn::DynamicPointer<ResponseDto>(new ResponseDto(getInactiveMessageId(), std::string()))
            : vorn::DynamicPointer<ResponseDto>(new ResponseDto());
    // For example, a disabled system stays inactive and gets the empty answer, since being stopped
    // is expected for it, while an enabled one whose start failed gets getInactiveMessageId as its
    // refusal; both answers carry the Restart.
    response->setEventContentDto(vorn::DynamicPointer<RestartDto>(new RestartDto()));
    return response;
}

vorn::Pointer<ResponseDto> DigitalSystem::handleCmdSet(vorn::Pointer<Dto> dto) {
    // The object's kind chooses the handler; Set accepts short circuit and finder objects, which
    // Query does not.
    switch (dto->getDtoType()) {
    case POWER_DTO:
        return handleCmdSetPower(dto);
    case LOCO_DTO:
        return handleCmdSetLoco(dto);
    case DECODER_DTO:
        return handleCmdSetDecoder(dto);
    case SHORT_CIRCUIT_DTO:
        return handleCmdSetShortCircuit(dto);
    case PROGRAM_MODE_DTO:
        return handleCmdSetProgramMode(dto);
    case CV_REGISTER_DTO:
        return handleCmdSetCvRegister(dto);
    case QUENOR_FINDER_DTO:
        return handleCmdSetQuenorFinder(dto);
    default:
        throw ZelException(ZelNls::OBJECT_NOT_SUPPORTED);
    }
}

vorn::Pointer<ResponseDto> DigitalSystem::handleCmdQuery(vorn::Pointer<Dto> dto) {
    // Query covers the read-only kinds (version, system, protocols, feedback) on top of those it
    // shares with Set; an unknown kind throws OBJECT_NOT_SUPPORTED.
    switch (dto->getDtoType()) {
    case POWER_DTO:
        return handleCmdQueryPower(dto);
    case LOCO_DTO:
        return handleCmdQueryLoco(dto);
    case DECODER_DTO:
        return handleCmdQueryDecoder(dto);
    case VERSION_DTO:
        return handleCmdQueryVersion(dto);
    case SYSTEM_DTO:
        return handleCmdQuerySystem(dto);
    case LOCO_PROTOCOL_DTO:
        return handleCmdQueryLocoProtocol(dto);
    case DECODER_PROTOCOL_DTO:
        return handleCmdQueryDecoderProtocol(dto);
    case FEEDBACK_BUS_DTO:
        return handleCmdQueryFeedbackBus(dto);
    case FEEDBACK_DTO:
        return handleCmdQueryFeedback(dto);
    case PROGRAM_MODE_DTO:
        return handleCmdQueryProgramMode(dto);
    case CV_REGISTER_DTO:
        return handleCmdQueryCvRegister(dto);
    default:
        throw ZelException(ZelNls::OBJECT_NOT_SUPPORTED);
    }
}

vorn::Pointer<ResponseDto> DigitalSystem::handleCmdSetPower(vorn::Pointer<PowerDto> /*dto*/) {
    return notSupported();
}

vorn::Pointer<ResponseDto> DigitalSystem::handleCmdSetLoco(vorn::Pointer<LocoDto> /*dto*/) {
    return notSupported();
}

// This one-argument handler is the target of the dispatch; the two-argument merge of the same name
// is separate and is not reached from the base.
vorn::Pointer<ResponseDto> DigitalSystem::handleCmdSetDecoder(vorn::Pointer<DecoderDto> /*dto*/) {
    return notSupported();
}

vorn::Pointer<ResponseDto> DigitalSystem::handleCmdSetCvRegister(vorn::Pointer<CvRegisterDto> /*dto*/) {
    return notSupported();
}

vorn::Pointer<ResponseDto> DigitalSystem::handleCmdSetProgramMode(vorn::Pointer<ProgramModeDto> /*dto*/) {
    return notSupported();
}

vorn::Pointer<ResponseDto> DigitalSystem::handleCmdSetQuenorFinder(vorn::Pointer<QuenorFinderDto> /*dto*/) {
    return notSupported();
}

vorn::Pointer<ResponseDto> DigitalSystem::handleCmdSetShortCircuit(vorn::Pointer<ShortCircuitDto> /*dto*/) {
    return notSupported();
}

vorn::Pointer<ResponseDto> DigitalSystem::handleCmdQueryPower(vorn::Pointer<PowerDto> /*dto*/) {
    return notSupported();
}

vorn::Pointer<ResponseDto> DigitalSystem::handleCmdQueryLoco(vorn::Pointer<LocoDto> /*dto*/) {
    return notSupported();
}

vorn::Pointer<ResponseDto> DigitalSystem::handleCmdQueryDecoder(vorn::Pointer<DecoderDto> /*dto*/) {
    return notSupported();
}

vorn::Pointer<ResponseDto> DigitalSystem::handleCmdQueryVersion(vorn::Pointer<VersionDto> /*dto*/) {
    return notSupported();
}

vorn::Pointer<ResponseDto> DigitalSystem::handleCmdQuerySystem(vorn::Pointer<SystemDto> /*dto*/) {
    return answer(getSystemDto());
}

vorn::Pointer<ResponseDto> DigitalSystem::handleCmdQueryLocoProtocol(vorn::Pointer<LocoProtocolDto> dto) {
    // Support is checked before anything is built, so an unsupported protocol throws and no
    // description is made.
    vorn::Pointer<LocoProtocol> protocol = dto->getProtocol();
    if (!isSupported(protocol)) {
        throw ZelException(ZelNls::PROTOCOL_NOT_SUPPORTED);
    }
    return answer(getLocoProtocolDto(protocol));
}

vorn::Pointer<ResponseDto>
DigitalSystem::handleCmdQueryDecoderProtocol(vorn::Pointer<DecoderProtocolDto> dto) {
    vorn::Pointer<DecoderProtocol> protocol = dto->getProtocol();
    if (!isSupported(protocol)) {
        throw ZelException(ZelNls::PROTOCOL_NOT_SUPPORTED);
    }
    return answer(getDecoderProtocolDto(protocol));
}

vorn::Pointer<ResponseDto> DigitalSystem::handleCmdQueryFeedback(vorn::Pointer<FeedbackDto> /*dto*/) {
    return notSupported();
}

vorn::Pointer<ResponseDto> DigitalSystem::handleCmdQueryCvRegister(vorn::Pointer<CvRegisterDto> /*dto*/) {
    return notSupported();
}

vorn::Pointer<ResponseDto> DigitalSystem::handleCmdQueryProgramMode(vorn::Pointer<ProgramModeDto> /*dto*/) {
    return notSupported();
}

vorn::Pointer<ResponseDto> DigitalSystem::handleCmdQueryFeedbackBus(vorn::Pointer<FeedbackBusDto> /*dto*/) {
    return notSupported();
}

// The base stores no accessory state, so fireDecoderPortGroupEvents finds nothing to switch off
// unless a system overrides this.
vorn::Pointer<DecoderDto> DigitalSystem::getDecoder(unsigned int /*address*/,
                                                    vorn::Pointer<DecoderProtocol> /*protocol*/) {
    return vorn::Pointer<DecoderDto>();
}

std::vector<ZelServiceInterface::FunctionGroup> DigitalSystem::getFunctionGroups() {
    // Each group is offered to the virtual isSupported in this fixed order, so the list keeps this
    // order whatever a system supports.
    static const ZelServiceInterface::FunctionGroup order[] = {
        ZelServiceInterface::POWER, ZelServiceInterface::CONTROL, ZelServiceInterface::SWITCH,
        ZelServiceInterface::FEEDBACK, ZelServiceInterface::PROGRAM};
    std::vector<ZelServiceInterface::FunctionGroup> groups;
    for (ZelServiceInterface::FunctionGroup group : order) {
        if (isSupported(group)) {
            groups.push_back(group);
        }
    }
    return groups;
}

vorn::Pointer<LocoProtocolDto> DigitalSystem::getLocoProtocolDto(vorn::Pointer<LocoProtocol> protocol) {
    // The limits come through the virtual getters, so a system's overrides replace the catalogue
    // values; the absolute-direction flag is always the protocol's own.
    vorn::Pointer<LocoProtocolDto> dto = vorn::DynamicPointer<LocoProtocolDto>(new LocoProtocolDto(protocol));
    dto->setMaxAddress(getMaxLocoAddress(protocol));
    dto->setMaxSpeedStep(getMaxSpeedStep(protocol));
    dto->setMaxFunctions(getMaxFunctions(protocol));
    dto->setAbsoluteDirection(protocol->isAbsoluteDirection());
    return dto;
}

vorn::Pointer<DecoderProtocolDto>
DigitalSystem::getDecoderProtocolDto(vorn::Pointer<DecoderProtocol> protocol) {
    vorn::Pointer<DecoderProtocolDto> dto =
        vorn::DynamicPointer<DecoderProtocolDto>(new DecoderProtocolDto(protocol));
    dto->setMaxAddress(getMaxDecoderAddress(protocol));
    return dto;
}

vorn::Pointer<ProgramProtocolDto>
DigitalSystem::getProgramProtocolDto(vorn::Pointer<ProgramProtocol> protocol) {
    vorn::Pointer<ProgramProtocolDto> dto =
        vorn::DynamicPointer<ProgramProtocolDto>(new ProgramProtocolDto(protocol));
    // These limits are read from the protocol directly, so an override of getMaxProgramAddress
    // does not change this description.
    dto->setMaxAddress(protocol->getMaxAddress());
    dto->setMaxCvRegister(protocol->getMaxCvRegister());
    dto->setMaxCvValue(protocol->getMaxCvValue());
    return dto;
}

std::vector<vorn::Pointer<LocoProtocolDto>> DigitalSystem::getLocoProtocolDtos() {
    std::vector<vorn::Pointer<LocoProtocolDto>> dtos;
    // Walks the whole catalogue and keeps the protocols isSupported accepts, in catalogue order;
    // with the base isSupported the list is empty.
    vorn::Pointer<vorn::Pointer<LocoProtocol>> all = LocoProtocol::getAllProtocols();
    for (int32_t i = 0; i < all.size(); ++i) {
        vorn::Pointer<LocoProtocol> protocol = *all[i];
        if (isSupported(protocol)) {
            dtos.push_back(getLocoProtocolDto(protocol));
        }
    }
    return dtos;
}

std::vector<vorn::Pointer<DecoderProtocolDto>> DigitalSystem::getDecoderProtocolDtos() {
    std::vector<vorn::Pointer<DecoderProtocolDto>> dtos;
    // Built the same way as the locomotive list, from the decoder catalogue and the decoder
    // isSupported.
    vorn::Pointer<vorn::Pointer<DecoderProtocol>> all = DecoderProtocol::getAllProtocols();
    for (int32_t i = 0; i < all.size(); ++i) {
        vorn::Pointer<DecoderProtocol> protocol = *all[i];
        if (isSupported(protocol)) {
            dtos.push_back(getDecoderProtocolDto(protocol));
        }
    }
    return dtos;
}

std::vector<vorn::Pointer<FeedbackBusDto>> DigitalSystem::getFeedbackBusDtos() {
    // The base has no feedback bus; a system that has one overrides this.
    return std::vector<vorn::Pointer<FeedbackBusDto>>();
}

std::vector<vorn::Pointer<ProgramTrackDto>> DigitalSystem::getProgramTrackDtos() {
    return std::vector<vorn::Pointer<ProgramTrackDto>>();
}
