#include "vandrelservice/EmulatorIB.h"

#include <cctype>
#include <cstring>
#include <utility>

#include "vandrelservice/VandrelNls.h"
#include "vorn/Exception.h"
#include "zel_client/FeedbackBus.h"
#include "zelservice/vocabulary/StdOut.h"

using vorn::Pointer;

namespace {

// States of the byte machine: idle, a P50 command waiting for its address byte, a P50X command.
enum : int32_t { IDLE = 0, P50X = 4 };

// The special options that differ from 0 at the start.
const struct {
    unsigned int number;
    unsigned char value;
} startOptions[] = {{1, 4},  {6, 254}, {8, 62}, {13, 2}, {14, 100}, {20, 1}, {21, 0},
                    {23, 0}, {24, 0},  {26, 1}, {97, 0}, {901, 3},  {907, 1}};

// A break must begin after this much silence and last longer than this to count.
constexpr uint32_t SILENCE_BEFORE_BREAK = 199;
constexpr uint32_t LONG_BREAK = 999;
constexpr uint32_t RESET_DELAY = 600;

} // namespace

vorn::Logger EmulatorIB::logger = vorn::Logger::getInstance(vorn::Logger::ERROR, "EmulatorIB");

EmulatorIB::EmulatorIB(ConfigEmulator& config, Pointer<zel_client::ZelService> zelService,
                       Pointer<Vandrel> vandrel, std::unique_ptr<BreakClock> breakClock)
    : Emulator6051(config, std::move(zelService), std::move(vandrel)), escapeChar('X'), buffer(),
      bufferCount(0), p50Enabled(true), p50xEnabled(true), baudRate(38400), leadingCr(false),
      shortCircuitEvent(false), powerChangedEvent(false), powerOffEvent(false), specialOptions(),
      breakState(0), lastByteTime(0), breakStartTime(0), feedbackBytes(0), railwareFix(false),
      clock(std::move(breakClock)), breakTicket(0) {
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
        manageFeedbackListeners(specialOptions[8], true);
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
    if (!add) {
        // Exactly the contacts that were registered, whatever the count of groups says.
        for (const Pointer<zel_client::Feedback>& contact : registeredContacts) {
            contact->removeListener(self);
        }
        registeredContacts.clear();
        feedbackBytes = 0;
        return;
    }
    if (groups == 0 || fgFeedback.isNull()) {
        return;
    }
    const uint32_t wanted = 8u * groups;
    uint32_t handled = 0;
    Pointer<Pointer<zel_client::FeedbackBus>> busses = fgFeedback->getFeedbackBusses();
    for (int32_t i = 0; i < busses.size() && handled < wanted; ++i) {
        Pointer<zel_client::FeedbackBus> bus = *busses[i];
        for (uint32_t address = 1; address <= bus->getMaxAddress() && handled < wanted; ++address) {
            Pointer<zel_client::Feedback> contact = fgFeedback->getFeedback(bus, address);
            contact->addListener(self);
            registeredContacts.push_back(contact);
            ++handled;
        }
    }
    feedbackBytes = handled / 8;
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
    switch (state) {
    case IDLE:
        if (p50xEnabled && std::toupper(byte) == static_cast<unsigned char>(escapeChar)) {
            state = P50X;
        } else {
            Emulator6051::handleReceivedData(byte);
        }
        break;
    case 1:
    case 2:
    case 3:
        if (p50Enabled) {
            Emulator6051::handleReceivedData(byte);
        }
        break;
    case P50X: {
        // A backspace edits a text line; in a binary command it is data.
        if (byte == 8 && bufferCount > 0 && buffer[0] < 0x80) {
            --bufferCount;
            break;
        }
        buffer[bufferCount++] = byte;
        bool complete;
        try {
            complete = buffer[0] >= 0x80 ? parseP50XbCommand() : parseP50XaCommand();
        } catch (const vorn::Exception& e) {
            logger.info("P50X command dropped: %s", e.what());
            complete = true;
        }
        if (complete) {
            bufferCount = 0;
            if (p50Enabled) {
                state = IDLE;
            }
        } else if (bufferCount >= static_cast<int32_t>(BUFFER_SIZE)) {
            // Overlong: dropped silently; what follows is a new command.
            bufferCount = 0;
        }
        break;
    }
    default:
        break;
    }
}

void EmulatorIB::init() {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    Emulator6051::init();
    railwareFix = configEmulator.isRailwareFix();
    breakState = 0;
    lastByteTime = clock->now();
    breakStartTime = 0;
    std::memset(specialOptions, 0, sizeof specialOptions);
    for (const auto& option : startOptions) {
        specialOptions[option.number] = option.value;
    }
    baudRate = 38400;
    // The contacts are registered by attach(), so that a failure can undo them.
    if (railwareFix) {
        StdOut::msg(StdOut::INFO, VandrelNls::RAILWARE_FIX_ACTIVE);
    }
}

void EmulatorIB::reset() {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    escapeChar = 'X';
    // Only the break reset, init() or the baud command set it again.
    baudRate = 0;
    bufferCount = 0;
    state = IDLE;
    p50Enabled = true;
    p50xEnabled = true;
    leadingCr = false;
    shortCircuitEvent = false;
    powerChangedEvent = false;
    powerOffEvent = false;
    reservedTurnouts.clear();
    changedModules.clear();
}

void EmulatorIB::answer(std::string text) {
    // The control program reads an answer up to its carriage return and prompt: texts of others (the
    // service's, the client library's) must not end it early.
    for (char& c : text) {
        if (c == '\r' || c == ']') {
            c = ' ';
        }
    }
    if (leadingCr) {
        text = "\r" + text;
    }
    text += "\r]";
    char* bytes = new char[text.size()];
    Pointer<char> data = vorn::DynamicPointer<char>(bytes, static_cast<int32_t>(text.size()));
    std::memcpy(bytes, text.data(), text.size());
    try {
        sendData(data);
    } catch (const vorn::Exception& e) {
        logger.info("Answer not written: %s", e.what());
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
        clock->start(vorn::DynamicPointer<vorn::Runnable>(new BreakTimer(this, ticket)), RESET_DELAY);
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
    if (specialOptions[26] != 0) {
        baudRate = 2400;
    }
}

void EmulatorIB::notifyEventClientOpened() {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    // A break cannot pass the virtual port, so nothing else would ever end the half command.
    bufferCount = 0;
    firstByte = 0;
    if (state != P50X || p50Enabled) {
        state = IDLE;
    }
}

void EmulatorIB::notifyEventClientClosed() {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    Emulator6051::notifyEventClientClosed();
}

void EmulatorIB::notifyPowerChanged(bool on) {
    powerChangedEvent = true;
    if (!on) {
        powerOffEvent = true;
    }
}

void EmulatorIB::notifyShortCircuit(bool on) {
    if (on) {
        shortCircuitEvent = true;
    }
}

void EmulatorIB::notifyValueChanged(Pointer<zel_client::Feedback> feedback, uint32_t) {
    try {
        changedModules.insert(findModulNumberForFeedback(feedback));
    } catch (const vorn::Exception& e) {
        logger.info("Feedback change not noted: %s", e.what());
    }
}
