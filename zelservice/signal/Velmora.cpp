#include "zelservice/signal/Velmora.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "service_frame/StdOut.h"
#include "vorn/core/Exception.h"
#include "vorn/thread/Synchronizer.h"
#include "zelservice/catalogues/ProgramProtocol.h"
#include "zelservice/catalogues/ZelException.h"
#include "zelservice/catalogues/ZelNls.h"
#include "zelservice/signal/BusInterfaceUsb.h"
#include "zelservice/signal/Gad.h"
#include "zelservice/signal/Gld.h"
#include "zelservice/systems/LockOrder.h"
#include "zelservice/systems/RunnableTimer.h"
#include "zelservice/vocabulary/DecoderDto.h"
#include "zelservice/vocabulary/EventDto.h"
#include "zelservice/vocabulary/LocoDto.h"
#include "zelservice/vocabulary/PowerDto.h"
#include "zelservice/vocabulary/ProgramModeDto.h"
#include "zelservice/vocabulary/ProgramProtocolDto.h"
#include "zelservice/vocabulary/ProgramTrackDto.h"
#include "zelservice/vocabulary/ResponseDto.h"
#include "zelservice/vocabulary/ShortCircuitDto.h"
#include "zelservice/vocabulary/SystemErrorDto.h"
#include "zelservice/vocabulary/VersionDto.h"

namespace {

// A station module takes four accessory addresses. Of the DCC modules, 511 is the broadcast to every
// accessory decoder and 512 wraps round to module 0, so the addresses above module 510 reach decoders
// they do not name.
const unsigned int lastDccAccessoryAddress = 2040;

vorn::Pointer<ResponseDto> answer(vorn::Pointer<Dto> content) {
    return vorn::DynamicPointer<ResponseDto>(new ResponseDto(content));
}

vorn::Pointer<bool> flag(bool value) {
    return vorn::DynamicPointer<bool>(new bool(value));
}

// The station's command for a decoder state with port and level: the module of four addresses, the
// output within it, on or off.
Gad accessoryCommand(vorn::Pointer<DecoderDto> decoder) {
    unsigned int address = decoder->getAddress();
    unsigned int module = (address - 1) / 4 + 1;
    unsigned int output = 2 * ((address - 1) % 4) + (*decoder->getPort() != 0 ? 1 : 0);
    return Gad(decoder->getProtocol(), module, static_cast<unsigned char>(output),
               *decoder->getLevel() != 0 ? 1 : 0);
}

} // namespace

// The end of one short-circuit delay, on the timer's thread.
class Velmora::ShortCircuitTimerRunnable : public vorn::Runnable {
public:
    ShortCircuitTimerRunnable(Velmora& owner, uint64_t armedAs) : station(owner), arming(armedAs) {}

    void run() override { station.shortCircuitDelayEnded(arming); }

private:
    Velmora& station;
    const uint64_t arming;
};

// Listens to the link for the loss of the station only; the scheduler takes the station's events.
class Velmora::StationWatch : public BusListener {
public:
    explicit StationWatch(Velmora& owner) : station(owner) {}

    void notifyShortCircuit(bool) override {}
    void notifyBufferEmpty(unsigned char) override {}
    void notifyError(unsigned int) override {}
    void notifyStationLost() override { station.notifyStationLost(); }

private:
    Velmora& station;
};

vorn::Logger Velmora::logger = vorn::Logger::getInstance(vorn::Logger::ERROR, "Velmora");

Velmora::Velmora(vorn::Pointer<ConfigVelmora> configuration, unsigned int assignedId,
                 SignalManager::FormatMaker makeFormat, LinkMaker makeLink)
    : DigitalSystem(assignedId), config(configuration), formatMaker(std::move(makeFormat)),
      linkMaker(makeLink ? std::move(makeLink) : LinkMaker([](unsigned short port) {
          return vorn::Pointer<BusInterface>(
              vorn::DynamicPointer<BusInterfaceUsb>(new BusInterfaceUsb(port)));
      })),
      active(false), stationLost(false), shortCircuitArming(0), shortCircuitCut(false) {
    stationWatch = vorn::DynamicPointer<StationWatch>(new StationWatch(*this));
    shortCircuitTimer = vorn::DynamicPointer<vorn::Timer>(new vorn::Timer(false));
    decoderTimeoutManager = vorn::DynamicPointer<DecoderTimeoutManager>(
        new DecoderTimeoutManager(vorn::StaticPointer<DigitalSystem>(this)));
}

Velmora::~Velmora() {
    // No switch-off job, no timeout and no event of the link may reach this object once it is being
    // destroyed.
    decoderTimeoutManager->cancelAll();
    active = false;
    endShortCircuitWatch();
    try {
        releaseStation();
    } catch (const std::exception&) {
        // The members go anyway.
    }
}

// ---- start and stop ----

void Velmora::startSystem() {
    CommandGuard lock(*this);
    locoMemory.clear();
    if (!config->isEnabled()) {
        return;
    }
    if (config->isSaveDecoderStates()) {
        decoderMemory.loadAndReport();
    }
    stationLost = false;
    try {
        vorn::Pointer<BusInterface> link = linkMaker(static_cast<unsigned short>(config->getPort()));
        {
            vorn::Synchronizer parts(partsLock);
            busInterface = link;
        }
        link->addListener(stationWatch);
        link->init();
        vorn::Pointer<SignalManager> manager = vorn::DynamicPointer<SignalManager>(new SignalManager(
            vorn::StaticPointer<ConfigProtocols>(&config->getConfigProtocols()), link, formatMaker));
        {
            vorn::Synchronizer parts(partsLock);
            signalManager = manager;
        }
        manager->addListener(vorn::StaticPointer<SignalManagerListener>(this));
        std::string versionText = manager->getVersionInfo();
        std::string serial = std::to_string(manager->getSerialNumber());
        {
            vorn::Synchronizer parts(partsLock);
            version = versionText;
            serialNumber = serial;
        }
        StdOut::msg(StdOut::INFO, ZelNls::VELMORA_READY, getSystemId(), versionText.c_str());
        active = true;
    } catch (const std::exception& e) {
        // The device is not shared: a link kept open here would make every later start fail.
        releaseStation();
        StdOut::msg(StdOut::ERROR, ZelNls::VELMORA_START_FAILED, e.what());
    }
}

void Velmora::stopSystem() {
    // A request waiting for the track holds the command lock until it gives up.
    cancelTrackWaits();
    CommandGuard lock(*this);
    if (!active) {
        return;
    }
    active = false;
    endShortCircuitWatch();
    try {
        releaseStation();
    } catch (const std::exception& e) {
        StdOut::msg(StdOut::ERROR, ZelNls::VELMORA_STOP_FAILED, e.what());
    }
    if (config->isSaveDecoderStates()) {
        decoderMemory.saveAndReport();
    }
    StdOut::msg(StdOut::INFO, ZelNls::VELMORA_STOPPED, getSystemId());
}

void Velmora::releaseStation() {
    vorn::Pointer<SignalManager> manager;
    vorn::Pointer<BusInterface> link;
    {
        vorn::Synchronizer parts(partsLock);
        manager = signalManager;
        link = busInterface;
        signalManager.setNull();
        busInterface.setNull();
    }
    if (!manager.isNull()) {
        manager->removeListener(vorn::StaticPointer<SignalManagerListener>(this));
        manager.setNull();
    }
    if (!link.isNull()) {
        link->removeListener(stationWatch);
        link.setNull();
    }
}

void Velmora::endShortCircuitWatch() {
    // The timeout never takes the command lock, so waiting for it here is safe under that lock. Taking
    // the lock waits for a timeout in progress; any later one finds the station inactive or its
    // arming outdated.
    LockOrder::Taken order(LockOrder::SHORT_CIRCUIT_LOCK, &shortCircuitLock);
    vorn::Synchronizer guard(shortCircuitLock);
    disarmShortCircuit();
}

void Velmora::disarmShortCircuit() {
    ++shortCircuitArming;
    shortCircuitTimer->stop();
    shortCircuitCut = false;
}

vorn::Pointer<SignalManager> Velmora::getSignalManager() {
    vorn::Synchronizer parts(partsLock);
    return signalManager;
}

// ---- identity ----

bool Velmora::isSupported(ZelServiceInterface::FunctionGroup group) {
    switch (group) {
    case ZelServiceInterface::POWER:
    case ZelServiceInterface::CONTROL:
    case ZelServiceInterface::SWITCH:
    case ZelServiceInterface::PROGRAM:
        return true;
    default:
        return false;
    }
}

bool Velmora::isSupported(vorn::Pointer<LocoProtocol> protocol) {
    switch (protocol->getType()) {
    case MOTOROLA:
        return config->getConfigProtocols().getConfigMotorolaFormat().isDip2() || protocol->getVersion() <= 1;
    case MFX:
        return config->getConfigProtocols().getConfigMfxFormat().isEnabled();
    default:
        return true;
    }
}

bool Velmora::isSupported(vorn::Pointer<DecoderProtocol> /*protocol*/) {
    return true;
}

std::string Velmora::getName() {
    return "Velmora";
}

DigitalSystem::SystemType Velmora::getSystemType() {
    return VELMORA;
}

std::string Velmora::getPort() {
    return "USB" + std::to_string(config->getPort());
}

bool Velmora::isActive() {
    return active && !stationLost;
}

bool Velmora::isEnabled() {
    return config->isEnabled();
}

unsigned int Velmora::getInactiveMessageId() {
    return ZelNls::VELMORA_INACTIVE;
}

std::string Velmora::getSerialNumber() {
    if (!isActive()) {
        return std::string();
    }
    vorn::Synchronizer parts(partsLock);
    return serialNumber;
}

vorn::Pointer<VersionDto> Velmora::getVersionDto() {
    vorn::Synchronizer parts(partsLock);
    if (signalManager.isNull()) {
        throw vorn::NullPointerException();
    }
    vorn::Pointer<VersionDto> answer = vorn::DynamicPointer<VersionDto>(new VersionDto());
    answer->setName(version);
    return answer;
}

vorn::Pointer<std::string> Velmora::getDefaultLocoProtocol() {
    return vorn::DynamicPointer<std::string>(new std::string(config->getDefaultLocoProtocol()));
}

vorn::Pointer<std::string> Velmora::getDefaultDecoderProtocol() {
    return vorn::DynamicPointer<std::string>(new std::string(config->getDefaultDecoderProtocol()));
}

vorn::Pointer<DecoderDto> Velmora::getDecoder(unsigned int address, vorn::Pointer<DecoderProtocol> protocol) {
    return decoderMemory.getDecoder(address, protocol, false);
}

std::vector<vorn::Pointer<ProgramTrackDto>> Velmora::getProgramTrackDtos() {
    std::vector<vorn::Pointer<ProgramProtocolDto>> protocols;
    for (const char* id : {"M", "D"}) {
        protocols.push_back(
            getProgramProtocolDto(vorn::DynamicPointer<ProgramProtocol>(new ProgramProtocol(id))));
    }
    vorn::Pointer<ProgramTrackDto> track =
        vorn::DynamicPointer<ProgramTrackDto>(new ProgramTrackDto(0, protocols));
    track->setQuenorFinder(config->getConfigProtocols().getConfigMfxFormat().isEnabled());
    return std::vector<vorn::Pointer<ProgramTrackDto>>{track};
}

// ---- station reports ----

void Velmora::notifyShortCircuit(bool on) {
    LockOrder::Taken order(LockOrder::SHORT_CIRCUIT_LOCK, &shortCircuitLock);
    vorn::Synchronizer guard(shortCircuitLock);
    if (on) {
        vorn::Pointer<SignalManager> manager = getSignalManager();
        if (!active || stationLost || manager.isNull() || !manager->isPower()) {
            return;
        }
        try {
            // The cut must come on time however busy the machine is; a priority the system refuses
            // leaves the timer as it is and must not end the bus reader.
            shortCircuitTimer->getTimerThread().setPriority(vorn::Thread::currentThread().getPriority());
        } catch (const std::exception&) {
        }
        uint64_t arming = ++shortCircuitArming;
        // A timer started with no delay never runs; a delay of 0 means "cut at once", not "never cut".
        const uint32_t delay = std::max<uint32_t>(1, config->getShortCircuitDelay());
        shortCircuitTimer->start(
            vorn::DynamicPointer<vorn::Runnable>(new ShortCircuitTimerRunnable(*this, arming)), delay);
        return;
    }
    ++shortCircuitArming;
    shortCircuitTimer->stop();
    if (shortCircuitCut) {
        shortCircuitCut = false;
        fireStationEvent(vorn::DynamicPointer<ShortCircuitDto>(new ShortCircuitDto(0, false)));
    }
}

void Velmora::shortCircuitDelayEnded(uint64_t arming) {
    LockOrder::Taken order(LockOrder::SHORT_CIRCUIT_LOCK, &shortCircuitLock);
    vorn::Synchronizer guard(shortCircuitLock);
    if (arming != shortCircuitArming || !active || stationLost) {
        return;
    }
    cutPower();
}

void Velmora::notifyShortCircuitTimeout() {
    LockOrder::Taken order(LockOrder::SHORT_CIRCUIT_LOCK, &shortCircuitLock);
    vorn::Synchronizer guard(shortCircuitLock);
    if (!active || stationLost) {
        return;
    }
    cutPower();
}

void Velmora::cutPower() {
    vorn::Pointer<SignalManager> manager = getSignalManager();
    bool wasOn = manager->isPower();
    bool programming = manager->getProgramMode() != SignalManager::NO_PROGRAM_MODE;
    // The scheduler's own power-off: it ends a programming mode and wakes whatever waits for the track.
    manager->setPower(false);
    shortCircuitCut = true;
    fireStationEvent(vorn::DynamicPointer<ShortCircuitDto>(new ShortCircuitDto(0, true)));
    if (programming) {
        fireStationEvent(vorn::DynamicPointer<ProgramModeDto>(new ProgramModeDto(manager->getProgramMode())));
    } else if (wasOn) {
        firePowerEvent(false);
    }
}

void Velmora::notifyStationLost() {
    LockOrder::Taken order(LockOrder::SHORT_CIRCUIT_LOCK, &shortCircuitLock);
    vorn::Synchronizer guard(shortCircuitLock);
    // Also before the start is done: the start must not leave a lost station looking active.
    if (stationLost.exchange(true) || !active) {
        return;
    }
    // The power has gone with the station: no cut of a short circuit may follow.
    disarmShortCircuit();
    vorn::Pointer<SignalManager> manager = getSignalManager();
    bool wasOn = false;
    bool programming = false;
    if (!manager.isNull()) {
        wasOn = manager->isPower();
        programming = manager->getProgramMode() != SignalManager::NO_PROGRAM_MODE;
        // A request that waits for the track would wait in vain.
        manager->cancelWaits();
    }
    fireStationEvent(vorn::DynamicPointer<SystemErrorDto>(
        new SystemErrorDto(ZelNls::msg(ZelNls::VELMORA_INACTIVE), ZelNls::VELMORA_INACTIVE)));
    if (programming) {
        fireStationEvent(
            vorn::DynamicPointer<ProgramModeDto>(new ProgramModeDto(SignalManager::NO_PROGRAM_MODE)));
    } else if (wasOn) {
        firePowerEvent(false);
    }
}

void Velmora::notifyError(unsigned int code) {
    fireStationEvent(
        vorn::DynamicPointer<SystemErrorDto>(new SystemErrorDto(ZelNls::msg(ZelNls::FIRMWARE_ERROR), code)));
}

void Velmora::firePowerEvent(bool on) {
    vorn::Pointer<PowerDto> power = vorn::DynamicPointer<PowerDto>(new PowerDto(0));
    power->setState(flag(on));
    fireStationEvent(power);
}

void Velmora::fireStationEvent(vorn::Pointer<Dto> content) {
    fireEvent(vorn::DynamicPointer<EventDto>(new EventDto(getSystemId(), content)));
}

// ---- checks shared by the handlers ----

void Velmora::checkActive() {
    if (!active) {
        throw ZelException(ZelNls::VELMORA_INACTIVE);
    }
}

void Velmora::checkStation() {
    if (!active || stationLost) {
        throw ZelException(ZelNls::VELMORA_INACTIVE);
    }
}

void Velmora::checkNotProgramming() {
    if (signalManager->getProgramMode() != SignalManager::NO_PROGRAM_MODE) {
        throw ZelException(ZelNls::IN_PROGRAMMING_MODE);
    }
}

void Velmora::completeProtocol(vorn::Pointer<LocoDto> request) {
    if (request->getProtocol().isNull()) {
        request->setProtocol(
            vorn::DynamicPointer<LocoProtocol>(new LocoProtocol(config->getDefaultLocoProtocol())));
    }
    if (!isSupported(request->getProtocol())) {
        throw ZelException(ZelNls::PROTOCOL_NOT_SUPPORTED);
    }
}

void Velmora::completeProtocol(vorn::Pointer<DecoderDto> request) {
    if (request->getProtocol().isNull()) {
        request->setProtocol(
            vorn::DynamicPointer<DecoderProtocol>(new DecoderProtocol(config->getDefaultDecoderProtocol())));
    }
    if (!isSupported(request->getProtocol())) {
        throw ZelException(ZelNls::PROTOCOL_NOT_SUPPORTED);
    }
}

void Velmora::checkAddress(vorn::Pointer<LocoDto> request) {
    unsigned int address = request->getAddress();
    if (address == 0 || address > getMaxLocoAddress(request->getProtocol())) {
        throw ZelException(ZelNls::ADDRESS_INVALID);
    }
}

void Velmora::checkAddress(vorn::Pointer<DecoderDto> request) {
    unsigned int address = request->getAddress();
    vorn::Pointer<DecoderProtocol> protocol = request->getProtocol();
    if (address == 0 || address > getMaxDecoderAddress(protocol) ||
        (protocol->getType() == DCC && address > lastDccAccessoryAddress)) {
        throw ZelException(ZelNls::ADDRESS_INVALID);
    }
}

// ---- power ----

vorn::Pointer<ResponseDto> Velmora::handleCmdSetPower(vorn::Pointer<PowerDto> request) {
    checkStation();
    checkNotProgramming();
    vorn::Pointer<bool> state = request->getState();
    if (state.isNull()) {
        return vorn::DynamicPointer<ResponseDto>(new ResponseDto());
    }
    vorn::Pointer<ResponseDto> response = answer(request);
    if (*state != signalManager->isPower()) {
        response->setEventContentDto(request);
        signalManager->setPower(*state);
    }
    return response;
}

vorn::Pointer<ResponseDto> Velmora::handleCmdSetShortCircuit(vorn::Pointer<ShortCircuitDto> request) {
    checkStation();
    if (request->getState()) {
        notifyShortCircuitTimeout();
    }
    return answer(request);
}

vorn::Pointer<ResponseDto> Velmora::handleCmdQueryPower(vorn::Pointer<PowerDto> request) {
    checkActive();
    // A station that is gone has taken the power with it.
    request->setState(flag(!stationLost && signalManager->isPower() &&
                           signalManager->getProgramMode() == SignalManager::NO_PROGRAM_MODE));
    return answer(request);
}

// ---- locomotives ----

vorn::Pointer<ResponseDto> Velmora::handleCmdSetLoco(vorn::Pointer<LocoDto> request) {
    checkStation();
    checkNotProgramming();
    completeProtocol(request);
    checkAddress(request);
    vorn::Pointer<LocoDto> stored = locoMemory.getLoco(request->getAddress(), request->getProtocol(), true);
    vorn::Pointer<ResponseDto> response = DigitalSystem::handleCmdSetLoco(request, stored);
    if (response->getEventContentDto().isNull()) {
        return response;
    }

    vorn::Pointer<LocoProtocol> protocol = stored->getProtocol();
    unsigned int count = getMaxFunctions(protocol);
    vorn::Pointer<bool> functions;
    if (count > 0) {
        functions = vorn::DynamicPointer<bool>(new bool[count], static_cast<int32_t>(count));
        for (unsigned int number = 0; number < count; ++number) {
            vorn::Pointer<unsigned int> value = stored->getFunction(number);
            *functions[static_cast<int32_t>(number)] = !value.isNull() && *value != 0;
        }
    }
    vorn::Pointer<unsigned int> speed = stored->getSpeedStep();
    Gld state(protocol, request->getAddress(), stored->getDirection(), speed.isNull() ? 0 : *speed,
              functions);
    vorn::Pointer<bool> multiProtocol = request->getMultiProtocol();
    state.setMultiProtocol(!multiProtocol.isNull() && *multiProtocol);
    vorn::Pointer<bool> toggleImpulse = stored->getToggleImpulse();
    state.setToggleImpulse(!toggleImpulse.isNull() && *toggleImpulse);
    vorn::Pointer<bool> emergencyStop = stored->getEmergencyStop();
    state.setEmergencyStop(!emergencyStop.isNull() && *emergencyStop);
    signalManager->setGl(state);
    return response;
}

vorn::Pointer<ResponseDto> Velmora::handleCmdQueryLoco(vorn::Pointer<LocoDto> request) {
    checkActive();
    completeProtocol(request);
    checkAddress(request);
    vorn::Pointer<LocoDto> stored = locoMemory.getLoco(request->getAddress(), request->getProtocol(), false);
    if (stored.isNull()) {
        return answer(
            vorn::DynamicPointer<LocoDto>(new LocoDto(request->getAddress(), request->getProtocol())));
    }
    // A copy: the answer is written after the command lock is given up, while later commands change
    // the stored state.
    return answer(vorn::DynamicPointer<LocoDto>(new LocoDto(*stored)));
}

// ---- accessory decoders ----

vorn::Pointer<ResponseDto> Velmora::handleCmdSetDecoder(vorn::Pointer<DecoderDto> request) {
    checkStation();
    checkNotProgramming();
    if (!signalManager->isPower()) {
        throw ZelException(ZelNls::POWER_OFF);
    }
    completeProtocol(request);
    checkAddress(request);
    if (request->getPort().isNull()) {
        throw ZelException(ZelNls::PORT_MISSING);
    }
    if (*request->getPort() > request->getProtocol()->getMaxPort()) {
        throw ZelException(ZelNls::PORT_INVALID);
    }
    if (request->getLevel().isNull()) {
        throw ZelException(ZelNls::LEVEL_MISSING);
    }
    // A command the track cannot take now is refused before anything is stored, switched off in the
    // memory or timed; a switch-off of an output that is on never is. A switch-on of the output that
    // waits now may leave for the track before the switch-off is queued below, which must follow it all
    // the same: whether one waits is asked once, for the check and the queueing alike.
    Gad asked = accessoryCommand(request);
    const bool outputOn =
        *request->getLevel() == 0 && (isSwitchedOn(request) || signalManager->isSwitchingOn(asked));
    signalManager->checkRoomForGa(asked, outputOn);
    vorn::Pointer<DecoderDto> stored =
        decoderMemory.getDecoder(request->getAddress(), request->getProtocol(), true);
    vorn::Pointer<ResponseDto> response = DigitalSystem::handleCmdSetDecoder(request, stored);
    decoderTimeoutManager->manage(request);

    Gad command = accessoryCommand(stored);
    signalManager->setGa(command, outputOn);
    return response;
}

bool Velmora::isSwitchedOn(vorn::Pointer<DecoderDto> request) {
    const bool port = *request->getPort() != 0;
    vorn::Pointer<DecoderDto> stored =
        decoderMemory.getDecoder(request->getAddress(), request->getProtocol(), false);
    if (!stored.isNull() && !stored->getPort().isNull() && !stored->getLevel().isNull() &&
        (*stored->getPort() != 0) == port && *stored->getLevel() != 0) {
        return true;
    }
    // The address's last command switched the output on with a time-out: a switch-on of another address
    // of its group marks it off in the memory only, and its switch-off must not be lost.
    vorn::Pointer<RunnableTimer> timer = decoderTimeoutManager->getTimer(request);
    return !timer.isNull() && !timer->getDecoder()->getPort().isNull() &&
           (*timer->getDecoder()->getPort() != 0) == port;
}

vorn::Pointer<ResponseDto> Velmora::handleCmdQueryDecoder(vorn::Pointer<DecoderDto> request) {
    checkActive();
    completeProtocol(request);
    checkAddress(request);
    vorn::Pointer<DecoderDto> stored =
        decoderMemory.getDecoder(request->getAddress(), request->getProtocol(), false);
    if (stored.isNull()) {
        return answer(
            vorn::DynamicPointer<DecoderDto>(new DecoderDto(request->getAddress(), request->getProtocol())));
    }
    // A copy, as for a locomotive.
    return answer(vorn::DynamicPointer<DecoderDto>(new DecoderDto(*stored)));
}
