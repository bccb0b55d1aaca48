#include "vandrelservice/EmulatorIB.h"

#include <utility>

#include "service_frame/StdOut.h"
#include "vandrelservice/VandrelNls.h"
#include "vorn/core/Exception.h"

using vorn::Pointer;

namespace {

// A break must begin after this much silence and last longer than this to count.
constexpr uint32_t SILENCE_BEFORE_BREAK = 199;
constexpr uint32_t LONG_BREAK = 999;
constexpr uint32_t RESET_DELAY = 600;

} // namespace

vorn::Logger EmulatorIB::logger = vorn::Logger::getInstance(vorn::Logger::ERROR, "EmulatorIB");

EmulatorIB::EmulatorIB(ConfigEmulator& config, Pointer<zel_client::ZelService> zelService,
                       Pointer<Vandrel> link, std::unique_ptr<BreakClock> breakClock)
    : EmulatorIB(vorn::DynamicPointer<ClientLayout>(new ClientLayout(config, std::move(zelService))),
                 std::move(link), std::move(breakClock)) {}

EmulatorIB::EmulatorIB(Pointer<ClientLayout> layout, Pointer<Vandrel> link,
                       std::unique_ptr<BreakClock> breakClock)
    : Emulator6051(std::move(layout), std::move(link)), commands(context, framer, p50Commands), breakState(0),
      lastByteTime(0), breakStartTime(0), clock(std::move(breakClock)), breakTicket(0) {
    if (!clock) {
        clock.reset(new SystemBreakClock());
    }
    lastByteTime = clock->now();
    init();
}

EmulatorIB::~EmulatorIB() {
    if (isAttached()) {
        detach();
    }
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        ++breakTicket;
    }
    // Ends the timer thread; a run in progress finishes first, and it needs the emulator lock.
    clock.reset();
}

void EmulatorIB::attach() {
    try {
        manageFeedbackListeners(interfaceState.specialOptions[InterfaceState::FEEDBACK_GROUPS], true);
    } catch (...) {
        manageFeedbackListeners(0, false);
        throw;
    }
    // A failure here detaches, which removes the contacts too.
    Emulator::attach();
}

void EmulatorIB::detach() {
    Emulator::detach();
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        ++breakTicket;
        breakState = 0;
        clock->stop();
    }
    manageFeedbackListeners(0, false);
}

void EmulatorIB::manageFeedbackListeners(unsigned char groups, bool add) {
    Pointer<zel_client::FeedbackListener> self = vorn::StaticPointer<zel_client::FeedbackListener>(this);
    if (add) {
        clientLayout->followContacts(groups, self);
    } else {
        clientLayout->releaseContacts(self);
    }
}

void EmulatorIB::notifyData(Pointer<char> data, unsigned int length) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    Emulator6051::notifyData(data, length);
}

void EmulatorIB::handleReceivedData(unsigned char byte) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    lastByteTime = clock->now();
    clock->stop();
    // A byte cancels a pending reset, and a run that comes anyway finds its ticket stale. Without
    // going back to 0 every later break would be ignored.
    ++breakTicket;
    if (breakState == 2) {
        breakState = 0;
    }
    commands.receive(byte);
}

void EmulatorIB::init() {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    Emulator6051::init();
    interfaceState.railwareFix = clientLayout->getConfig().isRailwareFix();
    breakState = 0;
    lastByteTime = clock->now();
    breakStartTime = 0;
    interfaceState.initOptions();
    // The contacts are registered by attach(), so that a failure can undo them.
    if (interfaceState.railwareFix) {
        StdOut::msg(StdOut::INFO, VandrelNls::RAILWARE_FIX_ACTIVE);
    }
}

void EmulatorIB::reset() {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    // The baud rate reads 0: only the break reset, init() or the baud command set it again.
    commands.reset();
}

void EmulatorIB::runBinary(std::initializer_list<unsigned char> bytes) {
    P50XbCodec::Command command;
    if (P50XbCodec::decode(std::string(bytes.begin(), bytes.end()), command)) {
        commands.runBinary(command);
    }
}

void EmulatorIB::notifyEventBreak(bool on) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    const uint32_t now = clock->now();
    if (on) {
        if (breakState == 0) {
            breakStartTime = now;
            if (now - lastByteTime > SILENCE_BEFORE_BREAK) {
                breakState = 1;
            }
        }
        return;
    }
    if (breakState != 1) {
        return;
    }
    if (now - breakStartTime > LONG_BREAK) {
        breakState = 2;
        const uint64_t ticket = ++breakTicket;
        BreakTimer::Expired expired = [this](uint64_t run) { notifyBreakTimer(run); };
        clock->start(vorn::DynamicPointer<vorn::Runnable>(new BreakTimer(expired, ticket)), RESET_DELAY);
    } else {
        breakState = 0;
    }
}

void EmulatorIB::notifyBreakTimer(uint64_t ticket) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (ticket != breakTicket || breakState != 2) {
        return;
    }
    notifyBreakTimer();
}

void EmulatorIB::notifyBreakTimer() {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    breakState = 0;
    reset();
    if (interfaceState.specialOptions[InterfaceState::BREAK_TO_2400] != 0) {
        interfaceState.baudRate = 2400;
    }
}

void EmulatorIB::notifyEventClientOpened() {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    framer.dropHalfCommand();
}

void EmulatorIB::notifyEventClientClosed() {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    // Its commands have all been carried out: what it left half sent is no one's. The settings stay.
    framer.dropHalfCommand();
    switchPowerOff();
}

void EmulatorIB::notifyPowerChanged(bool on) {
    interfaceState.powerChangedEvent = true;
    if (!on) {
        interfaceState.powerOffEvent = true;
    }
}

void EmulatorIB::notifyShortCircuit(bool on) {
    if (on) {
        interfaceState.shortCircuitEvent = true;
    }
}

void EmulatorIB::notifyValueChanged(Pointer<zel_client::Feedback> feedback, uint32_t) {
    try {
        interfaceState.changedModules.insert(findModulNumberForFeedback(feedback));
    } catch (const vorn::Exception& e) {
        logger.info("Feedback change not noted: %s", e.what());
    }
}
