/*
 * Turns locomotive states and accessory commands into packets through per-protocol formats cached
 * in a map, queues them in the SignalFifo, and hands one bit stream to the bus at a time whenever
 * the station reports buffer room, refilling from the refresh cycle only when the FIFO is empty.
 * Power, programming mode, address, protocol and the kept locomotive states are read and written
 * under stateMutex, which is never held across a format call, a wait or a bus request. Each
 * setProgramMode takes a new generation, so a power cut that ends one mode can neither end nor
 * restore the next. Every wait for the track goes through wait(), which the cancel event or a test
 * wait function can cut short, and is bounded by FIFO_WAIT_LIMIT.
 */
#include "zelservice/signal/SignalManager.h"

#include <chrono>

#include "vorn/thread/Synchronizer.h"
#include "vorn/thread/Thread.h"
#include "zelservice/catalogues/ZelException.h"
#include "zelservice/catalogues/ZelNls.h"
#include "zelservice/signal/DigitalFormat.h"
#include "zelservice/signal/MfxFormat.h"
#include "zelservice/signal/StationRequest.h"
#include "zelservice/systems/LockOrder.h"

// refreshesSinceCommand starts at STATION_BUFFER, so waitForCommandsOnTrack finds the track clear
// at once when no command packet has ever been sent.
SignalManager::SignalManager(vorn::Pointer<ConfigProtocols> configuration,
                             vorn::Pointer<BusInterface> busInterface, FormatMaker makeFormat)
    : formatMaker(makeFormat ? makeFormat : FormatMaker(&DigitalFormat::createDigitalFormat)),
      waitsCancelled(false, false), config(configuration), bus(busInterface), power(false), programAddress(0),
      programMode(NO_PROGRAM_MODE), programGeneration(0), sending(0), refreshesSinceCommand(STATION_BUFFER) {
    fifo = vorn::DynamicPointer<SignalFifo>(new SignalFifo());
    zyklus =
        vorn::DynamicPointer<SignalZyklus>(new SignalZyklus(configuration->getConfigMfxFormat().isEnabled()));
    // The listener is registered before the first bus request, so a failing power-off request must
    // unregister it before the exception leaves the constructor.
    busInterface->addListener(asBusListener());
    try {
        sendPowerRequest(false);
    } catch (...) {
        // The bus must not keep a listener that is never constructed.
        busInterface->removeListener(asBusListener());
        throw;
    }
    vorn::Synchronizer lock(stateMutex);
    power = false;
}

SignalManager::~SignalManager() {
    // A destructor cannot report; whatever fails, the manager must leave the bus's listener set.
    try {
        sendPowerRequest(false);
    } catch (...) {
    }
    // Power is set false before the mode is ended, so leaveProgramMode skips the track wait and
    // the format's end procedure and only gives the kept locomotives back.
    bool programming;
    {
        vorn::Synchronizer lock(stateMutex);
        power = false;
        programming = programMode != NO_PROGRAM_MODE;
    }
    // clearProgramMode runs outside stateMutex because it takes that mutex itself.
    if (programming) {
        try {
            clearProgramMode();
        } catch (...) {
        }
    }
    bus->removeListener(asBusListener());
}

vorn::Pointer<BusListener> SignalManager::asBusListener() {
    return vorn::StaticPointer<SignalManager>(this);
}

std::string SignalManager::getVersionInfo() {
    return bus->getVersionInfo();
}

uint32_t SignalManager::getSerialNumber() {
    return bus->getSerialNumber();
}

void SignalManager::setGl(Gld& state) {
    // The cycle is updated even while power is off, so refreshing resumes with the latest state;
    // the previous state goes to the format together with the new one.
    vorn::Pointer<Gld> previous = zyklus->update(state);
    if (!isPower()) {
        return;
    }
    vorn::Pointer<DigitalFormat> format = getDigitalFormat(state.getProtocol()->getType());
    if (format.isNull()) {
        return;
    }
    unsigned char count = 0;
    vorn::Pointer<FifoElement> elements = format->createFiFoElements(state, previous, count);
    fifo->push(elements, count);
}

void SignalManager::setGa(Gad& command, bool outputOn) {
    if (!isPower()) {
        return;
    }
    vorn::Pointer<DigitalFormat> format = getDigitalFormat(command.getProtocol()->getType());
    if (format.isNull()) {
        return;
    }
    unsigned char count = 0;
    vorn::Pointer<FifoElement> elements = format->createFiFoElements(command, count);
    // These flags give SignalFifo its per-output key and the switch-on or switch-off choice; any
    // nonzero action counts as a switch-on.
    for (int32_t i = 0; i < count; ++i) {
        elements[i]->accessory = true;
        elements[i]->accessoryPort = command.getPort();
        elements[i]->accessoryOn = command.getAction() != 0;
    }
    // pushAccessory changes nothing when it refuses, so the exception leaves the queue as it was.
    if (!fifo->pushAccessory(elements, count, outputOn)) {
        throwAccessoriesFull();
    }
}

void SignalManager::checkRoomForGa(Gad& command, bool outputOn) {
    if (!fifo->hasRoomForAccessory(command.getProtocol()->getType(), command.getAddress(), command.getPort(),
                                   command.getAction() != 0, outputOn)) {
        throwAccessoriesFull();
    }
}

bool SignalManager::isSwitchingOn(Gad& command) {
    return fifo->isSwitchingOn(command.getProtocol()->getType(), command.getAddress(), command.getPort());
}

void SignalManager::throwAccessoriesFull() {
    throw ZelException(ZelNls::COMMAND_NOT_SUCCESSFUL, "too many accessory commands wait for the track");
}

void SignalManager::pushFifoElement(FifoElement& element) {
    fifo->push(element);
}

uint32_t SignalManager::getFifoSize() {
    return fifo->getSize();
}

void SignalManager::setPower(bool on) {
    if (on) {
        // The stream is sent before the power request, while power is still recorded as off.
        sendNextBitStream();
    }
    sendPowerRequest(on);
    bool ending = false;
    uint32_t generation = 0;
    {
        vorn::Synchronizer lock(stateMutex);
        power = on;
        // The generation is read under the lock but the mode is ended after release; since power
        // is now false, leaveProgramMode skips the track wait and end procedure.
        if (!on && programMode != NO_PROGRAM_MODE) {
            ending = true;
            generation = programGeneration;
        }
    }
    if (ending) {
        leaveProgramMode(generation);
    }
}

bool SignalManager::isPower() {
    vorn::Synchronizer lock(stateMutex);
    return power;
}

void SignalManager::clearZyklus() {
    zyklus->clear();
    // Programming begins this way: what the cycle queued before must not follow on the programming track.
    fifo->dropRefresh();
}

void SignalManager::setProgramMode(vorn::Pointer<ProgramProtocol> protocol, unsigned int address,
                                   ProgramModeEnum mode) {
    uint32_t generation;
    {
        vorn::Synchronizer lock(stateMutex);
        // The generation rises before the format starts, so a power cut during the start, which
        // ends the previous generation, cannot clear this one.
        generation = ++programGeneration;
        programProtocol = protocol;
        programAddress = address;
        // Taken under the state mutex, as they are given back: a power cut that ends the previous mode
        // on another thread must not put its locomotives into this one.
        keptStates = zyklus->getStates();
    }
    vorn::Pointer<DigitalFormat> format = getDigitalFormat(protocol->getType());
    try {
        if (!format.isNull()) {
            format->startProgramMode(address, mode);
        }
    } catch (...) {
        // The mode never began, but the format may have emptied the cycle already.
        resetProgramState(generation);
        throw;
    }
    vorn::Synchronizer lock(stateMutex);
    // Stored only now, so a power-off sent by the format while starting finds no mode to end.
    programMode = mode;
}

void SignalManager::clearProgramMode() {
    uint32_t generation;
    {
        vorn::Synchronizer lock(stateMutex);
        generation = programGeneration;
    }
    leaveProgramMode(generation);
}

void SignalManager::leaveProgramMode(uint32_t generation) {
    vorn::Pointer<ProgramProtocol> protocol;
    bool on;
    {
        vorn::Synchronizer lock(stateMutex);
        // A later setProgramMode has begun, and this call must leave its mode alone.
        if (programGeneration != generation) {
            return;
        }
        protocol = programProtocol;
        on = power;
    }
    if (on && !protocol.isNull()) {
        try {
            // Steps of 5 ms, bounded by FIFO_WAIT_LIMIT: at most 400 steps of 5 ms make up the
            // 2000.
            waitForCommandsOnTrack(5);
        } catch (const ZelException&) {
            // The power goes off all the same: the station took nothing for the whole wait, or the
            // power went off, or the service stops.
        }
        vorn::Pointer<DigitalFormat> format = getDigitalFormat(protocol->getType());
        if (!format.isNull()) {
            format->endProgramMode();
        }
    }
    resetProgramState(generation);
}

void SignalManager::resetProgramState(uint32_t generation) {
    vorn::Synchronizer lock(stateMutex);
    // A power cut may have ended this mode, and a request begun the next, while the format ran: the
    // next one is not this call's to end. A power cut during the format's end procedure has given the
    // locomotives back already.
    if (programGeneration != generation || !keptStates) {
        return;
    }
    programMode = NO_PROGRAM_MODE;
    programProtocol.setNull();
    programAddress = 0;
    zyklus->restore(*keptStates);
    keptStates.reset();
}

void SignalManager::writeCvRegister(unsigned int cv, unsigned int value) {
    vorn::Pointer<ProgramProtocol> protocol = getProgramProtocol();
    // Outside a programming mode the write does nothing.
    if (protocol.isNull()) {
        return;
    }
    vorn::Pointer<DigitalFormat> format = getDigitalFormat(protocol->getType());
    if (!format.isNull()) {
        format->writeCvRegister(cv, value);
    }
}

SignalManager::ProgramModeEnum SignalManager::getProgramMode() {
    vorn::Synchronizer lock(stateMutex);
    return programMode;
}

unsigned int SignalManager::getProgramAddress() {
    vorn::Synchronizer lock(stateMutex);
    return programAddress;
}

void SignalManager::setProgramAddress(unsigned int address) {
    vorn::Synchronizer lock(stateMutex);
    programAddress = address;
}

vorn::Pointer<ProgramProtocol> SignalManager::getProgramProtocol() {
    vorn::Synchronizer lock(stateMutex);
    return programProtocol;
}

void SignalManager::setQuenorFinder(uint32_t uid, unsigned int address,
                                    vorn::Pointer<unsigned int> function) {
    vorn::Pointer<MfxFormat> format = getDigitalFormat(MFX);
    format->setQuenorFinder(uid, address, function);
}

bool SignalManager::isShortDataMode() {
    // Example: ShortRefresh 2 with ShortRefreshLimit 10 gives the short form once the cycle holds
    // 11 entries; any value other than 1 or 2 never does.
    switch (config->getShortRefresh()) {
    case 1:
        return true;
    case 2:
        return zyklus->getSize() > config->getShortRefreshLimit();
    default:
        return false;
    }
}

void SignalManager::notifyShortCircuit(bool on) {
    LockOrder::Taken order(LockOrder::SCHEDULER_LISTENERS, this);
    notifyListeners([on](SignalManagerListener& listener) { listener.notifyShortCircuit(on); });
}

void SignalManager::notifyBufferEmpty(unsigned char count) {
    // Example: count 1 sends three streams; a count of 4 or more sends none.
    for (unsigned int i = count; i < 4; ++i) {
        sendNextBitStream();
    }
}

void SignalManager::notifyError(unsigned int code) {
    LockOrder::Taken order(LockOrder::SCHEDULER_LISTENERS, this);
    notifyListeners([code](SignalManagerListener& listener) { listener.notifyError(code); });
}

vorn::Pointer<DigitalFormat> SignalManager::getDigitalFormat(ProtocolType type) {
    vorn::Synchronizer lock(formatsMutex);
    auto cached = formats.find(type);
    if (cached != formats.end()) {
        return cached->second;
    }
    vorn::Pointer<DigitalFormat> format = formatMaker(*this, config, type);
    // A null format is cached as well, so the maker runs once per type even when it yields
    // nothing; it runs under formatsMutex.
    formats.emplace(type, format);
    return format;
}

void SignalManager::fillFifoFromZyklus() {
    Gld state = zyklus->getGldForRefresh();
    vorn::Pointer<DigitalFormat> format = getDigitalFormat(state.getProtocol()->getType());
    if (format.isNull()) {
        return;
    }
    unsigned char count = 0;
    vorn::Pointer<FifoElement> elements = format->handleRefresh(state, count, zyklus->getRefreshCounter());
    // The state refreshed here may be older than one a request queues meanwhile: its packets must not take
    // the place of that one.
    for (int32_t i = 0; i < count; ++i) {
        elements[i]->replaceable = false;
        elements[i]->refresh = true;
    }
    fifo->push(elements, count);
}

void SignalManager::sendNextBitStream() {
    // Refilling only when the FIFO is empty keeps queued command packets ahead of refresh packets.
    if (fifo->isEmpty()) {
        fillFifoFromZyklus();
    }
    // Counted from before the pop until the station has the stream, so that a wait for the queued
    // packets never sees one that is neither in the FIFO nor at the station. Refresh packets are
    // nobody's to wait for.
    struct Sending {
        std::atomic<uint32_t>& count;
        bool counted = true;
        explicit Sending(std::atomic<uint32_t>& counter) : count(counter) { ++counter; }
        ~Sending() { release(); }
        void release() {
            if (counted) {
                --count;
                counted = false;
            }
        }
    } sendingNow(sending);
    FifoElement element;
    if (!fifo->pop(element)) {
        return;
    }
    if (element.refresh) {
        // Refresh packets leave the count at once, so a wait for commands never waits on them.
        sendingNow.release();
    }
    sendBitStream(element.bitStream);
    if (!element.refresh) {
        // A command stream restarts the count; the station must then ask for STATION_BUFFER
        // refresh streams before that command counts as on the rails.
        refreshesSinceCommand = 0;
    } else if (refreshesSinceCommand < STATION_BUFFER) {
        ++refreshesSinceCommand;
    }
}

void SignalManager::sendBitStream(BITSTREAM& stream) {
    StationRequest::BitStreamRequest request = StationRequest::bitStream(stream);
    bus->sendRequest(request.data());
}

void SignalManager::sendPowerRequest(bool on) {
    StationRequest::SwitchRequest request = StationRequest::trackPower(on);
    bus->sendRequest(request.data());
}

void SignalManager::setWaitFunction(WaitFunction function) {
    waitFunction = std::move(function);
}

void SignalManager::wait(uint32_t milliseconds) {
    // Checked before and after a wait function as well, since a test function is not woken by the
    // event; the default wait ends early when the event is set.
    if (waitsCancelled.consumeSignal()) {
        throw ZelException(ZelNls::USB_DRIVER_REQUEST_ERROR);
    }
    if (waitFunction) {
        waitFunction(milliseconds);
        if (waitsCancelled.consumeSignal()) {
            throw ZelException(ZelNls::USB_DRIVER_REQUEST_ERROR);
        }
    } else if (waitsCancelled.wait(milliseconds)) {
        throw ZelException(ZelNls::USB_DRIVER_REQUEST_ERROR);
    }
}

void SignalManager::waitForFifoBelow(uint32_t limit, uint32_t step) {
    waitForTrack([this, limit] { return getFifoSize() < limit; }, step);
}

void SignalManager::waitForCommandsOnTrack(uint32_t step) {
    // The FIFO first: a packet popped after this look is counted as sending until it is sent.
    waitForTrack(
        [this] { return !fifo->holdsCommands() && sending == 0 && refreshesSinceCommand >= STATION_BUFFER; },
        step);
}

void SignalManager::waitForTrack(const std::function<bool()>& done, uint32_t step) {
    // Both bounds are needed: the step sum ends a wait function that returns at once (400 steps of
    // 5 ms reach 2000), and the clock deadline ends real waits that last longer than asked.
    const std::chrono::steady_clock::time_point deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(FIFO_WAIT_LIMIT);
    uint32_t waited = 0;
    // The condition is tested first, so an already satisfied wait returns even while power is off.
    while (!done()) {
        if (!isPower() || waited >= FIFO_WAIT_LIMIT || std::chrono::steady_clock::now() >= deadline) {
            throw ZelException(ZelNls::USB_DRIVER_REQUEST_ERROR);
        }
        wait(step);
        waited += step;
    }
}

void SignalManager::cancelWaits() {
    waitsCancelled.notify();
}
