#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vorn/core/Pointer.h"
#include "vorn/log/Logger.h"
#include "vorn/thread/ListenerManager.h"
#include "vorn/thread/Mutex.h"
#include "vorn/thread/Synchronizer.h"
#include "zelservice/catalogues/DecoderProtocol.h"
#include "zelservice/catalogues/LocoProtocol.h"
#include "zelservice/catalogues/ProgramProtocol.h"
#include "zelservice/catalogues/SystemType.h"
#include "zelservice/systems/DigitalSystemListener.h"
#include "zelservice/systems/LockOrder.h"
#include "zelservice/vocabulary/ZelServiceInterface.h"

class CvRegisterDto;
class DecoderDto;
class DecoderProtocolDto;
class Dto;
class EventDto;
class FeedbackBusDto;
class FeedbackDto;
class LocoDto;
class LocoProtocolDto;
class PowerDto;
class ProgramModeDto;
class ProgramProtocolDto;
class ProgramTrackDto;
class QuenorFinderDto;
class ResponseDto;
class ShortCircuitDto;
class SystemDto;
class VersionDto;

// Common base of the digital systems that the service drives. It runs one command at a time under the
// system's command lock and dispatches Set and Query by data object to one handler per object kind; a
// handler that the system does not override answers "object not supported". It restarts the system,
// reports events to the listeners and describes the system.
//
// Lock order: the command lock (held for a whole command), then the listener set (held while the
// listeners run), then whatever the listeners take. getSystemDto and isSupported run without the
// command lock, so the getters they call must be safe while a command runs.
class DigitalSystem : public vorn::ListenerManager<DigitalSystemListener> {
public:
    // The kind of a system, declared with the catalogues: the vocabulary, a floor below, carries it.
    using SystemType = ::SystemType;

    virtual ~DigitalSystem();

    virtual void startSystem() = 0;
    virtual void stopSystem() = 0;
    // The service is about to stop its server, whose stop waits for every running request: a request
    // that waits for the hardware should give up now. Runs without the command lock, on the thread that
    // stops the service; nothing by default.
    virtual void notifyServiceStopping() {}
    // Set, Query or Restart under the command lock. A null object for Set or Query throws
    // ZelException 5, any other command 18; whatever a handler throws passes on. The system id of the
    // answer is left to the caller.
    virtual vorn::Pointer<ResponseDto> execute(ZelServiceInterface::Command command, vorn::Pointer<Dto> dto);
    virtual bool isSupported(ZelServiceInterface::FunctionGroup group) = 0;
    virtual bool isSupported(vorn::Pointer<LocoProtocol> protocol);
    virtual bool isSupported(vorn::Pointer<DecoderProtocol> protocol);
    virtual std::string getName() = 0;
    virtual unsigned int getSystemId() { return systemId; }
    virtual SystemType getSystemType() = 0;
    virtual std::string getPort() = 0;
    virtual bool isActive() = 0;
    // The configuration asks for the system to run; one that is not enabled stays inactive by design.
    virtual bool isEnabled() = 0;
    // The message with which the system refuses what needs it while it is inactive.
    virtual unsigned int getInactiveMessageId() = 0;
    virtual std::string getSerialNumber();
    // Asked only while the system is active.
    virtual vorn::Pointer<VersionDto> getVersionDto() = 0;
    // The limits of the protocol catalogue.
    virtual unsigned int getMaxFunctions(vorn::Pointer<LocoProtocol> protocol);
    virtual unsigned int getMaxSpeedStep(vorn::Pointer<LocoProtocol> protocol);
    virtual unsigned int getMaxLocoAddress(vorn::Pointer<LocoProtocol> protocol);
    virtual unsigned int getMaxDecoderAddress(vorn::Pointer<DecoderProtocol> protocol);
    virtual unsigned int getMaxProgramAddress(vorn::Pointer<ProgramProtocol> protocol);
    // Every listener hears the event, even when another one throws; such a failure is logged and goes
    // no further, so it neither fails the command that fired the event nor ends the thread that did.
    virtual void fireEvent(vorn::Pointer<EventDto> event);
    // An inactive system is described by id, type, name, port, active flag and serial number alone.
    virtual vorn::Pointer<SystemDto> getSystemDto();

    // Held for the whole of every command. A switch-off job holds it around its Set and its event.
    vorn::Mutex& getCommandLock() { return commandLock; }

    // Holds a system's command lock for its lifetime, in its place of the lock order.
    class CommandGuard {
    public:
        explicit CommandGuard(DigitalSystem& system)
            : order(LockOrder::COMMAND_LOCK, &system.commandLock), lock(system.commandLock) {}

    private:
        LockOrder::Taken order;
        vorn::Synchronizer lock;
    };

protected:
    explicit DigitalSystem(unsigned int systemId);

    // Null: no default.
    virtual vorn::Pointer<std::string> getDefaultLocoProtocol();
    virtual vorn::Pointer<std::string> getDefaultDecoderProtocol();

    // Stops and starts the system; the answer carries a Restart as event content for the other clients.
    // It is empty, or, when the system is enabled but did not come up, the refusal its requests now get.
    virtual vorn::Pointer<ResponseDto> handleCmdRestart();
    virtual vorn::Pointer<ResponseDto> handleCmdSet(vorn::Pointer<Dto> dto);
    virtual vorn::Pointer<ResponseDto> handleCmdQuery(vorn::Pointer<Dto> dto);

    // The handlers of the dispatch; the base throws ZelException 19 unless it says otherwise.
    virtual vorn::Pointer<ResponseDto> handleCmdSetPower(vorn::Pointer<PowerDto> dto);
    virtual vorn::Pointer<ResponseDto> handleCmdSetLoco(vorn::Pointer<LocoDto> dto);
    virtual vorn::Pointer<ResponseDto> handleCmdSetDecoder(vorn::Pointer<DecoderDto> dto);
    virtual vorn::Pointer<ResponseDto> handleCmdSetCvRegister(vorn::Pointer<CvRegisterDto> dto);
    virtual vorn::Pointer<ResponseDto> handleCmdSetProgramMode(vorn::Pointer<ProgramModeDto> dto);
    virtual vorn::Pointer<ResponseDto> handleCmdSetQuenorFinder(vorn::Pointer<QuenorFinderDto> dto);
    virtual vorn::Pointer<ResponseDto> handleCmdSetShortCircuit(vorn::Pointer<ShortCircuitDto> dto);
    virtual vorn::Pointer<ResponseDto> handleCmdQueryPower(vorn::Pointer<PowerDto> dto);
    virtual vorn::Pointer<ResponseDto> handleCmdQueryLoco(vorn::Pointer<LocoDto> dto);
    virtual vorn::Pointer<ResponseDto> handleCmdQueryDecoder(vorn::Pointer<DecoderDto> dto);
    virtual vorn::Pointer<ResponseDto> handleCmdQueryVersion(vorn::Pointer<VersionDto> dto);
    // The description; the request is not read.
    virtual vorn::Pointer<ResponseDto> handleCmdQuerySystem(vorn::Pointer<SystemDto> dto);
    // The named protocol with this system's limits; ZelException 39 when the system does not support it.
    virtual vorn::Pointer<ResponseDto> handleCmdQueryLocoProtocol(vorn::Pointer<LocoProtocolDto> dto);
    virtual vorn::Pointer<ResponseDto> handleCmdQueryDecoderProtocol(vorn::Pointer<DecoderProtocolDto> dto);
    virtual vorn::Pointer<ResponseDto> handleCmdQueryFeedback(vorn::Pointer<FeedbackDto> dto);
    virtual vorn::Pointer<ResponseDto> handleCmdQueryCvRegister(vorn::Pointer<CvRegisterDto> dto);
    virtual vorn::Pointer<ResponseDto> handleCmdQueryProgramMode(vorn::Pointer<ProgramModeDto> dto);
    virtual vorn::Pointer<ResponseDto> handleCmdQueryFeedbackBus(vorn::Pointer<FeedbackBusDto> dto);

    // The merges of a Set into the stored state: the answer's content is the request, its event
    // content (none when nothing changed) only what changed. The locomotive merge converts the speed
    // step first (ZelException 26, stored state untouched); the accessory merge then switches off the
    // other lit addresses of the request's group.
    virtual vorn::Pointer<ResponseDto> handleCmdSetLoco(vorn::Pointer<LocoDto> request,
                                                        vorn::Pointer<LocoDto> stored);
    virtual vorn::Pointer<ResponseDto> handleCmdSetDecoder(vorn::Pointer<DecoderDto> request,
                                                           vorn::Pointer<DecoderDto> stored);
    // From the object's speed base to this system's steps, rounded down; the base becomes the steps.
    // ZelException 28 for base 0, 26 for a step above the steps.
    virtual void adaptSpeedStep(vorn::Pointer<LocoDto> loco);
    // Sets every other stored address of the group of four (1-4, 5-8, ...) that is lit to level 0 and
    // fires an event for each, in ascending order. No track command is sent.
    virtual void fireDecoderPortGroupEvents(unsigned int address, vorn::Pointer<DecoderProtocol> protocol);

    // The stored state of an accessory address; null when none is stored (the base stores none).
    virtual vorn::Pointer<DecoderDto> getDecoder(unsigned int address,
                                                 vorn::Pointer<DecoderProtocol> protocol);

    // Of power, control, switch, feedback and program, in this order, those the system supports.
    virtual std::vector<ZelServiceInterface::FunctionGroup> getFunctionGroups();
    virtual vorn::Pointer<LocoProtocolDto> getLocoProtocolDto(vorn::Pointer<LocoProtocol> protocol);
    virtual vorn::Pointer<DecoderProtocolDto> getDecoderProtocolDto(vorn::Pointer<DecoderProtocol> protocol);
    // The catalogue's own limits; reading back is never offered.
    virtual vorn::Pointer<ProgramProtocolDto> getProgramProtocolDto(vorn::Pointer<ProgramProtocol> protocol);
    // The supported protocols in catalogue order.
    virtual std::vector<vorn::Pointer<LocoProtocolDto>> getLocoProtocolDtos();
    virtual std::vector<vorn::Pointer<DecoderProtocolDto>> getDecoderProtocolDtos();
    // None in the base.
    virtual std::vector<vorn::Pointer<FeedbackBusDto>> getFeedbackBusDtos();
    virtual std::vector<vorn::Pointer<ProgramTrackDto>> getProgramTrackDtos();

    static vorn::Logger logger;

private:
    const uint32_t systemId;
    vorn::Mutex commandLock;
};
