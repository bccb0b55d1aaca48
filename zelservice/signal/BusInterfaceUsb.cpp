#include "zelservice/signal/BusInterfaceUsb.h"

#include <cerrno>
#include <exception>

#include "vorn/core/Exception.h"
#include "vorn/core/Runnable.h"
#include "vorn/log/Logger.h"
#include "zelservice/catalogues/ZelException.h"
#include "zelservice/catalogues/ZelNls.h"
#include "zelservice/signal/StationRequest.h"
#include "zelservice/systems/LockOrder.h"

namespace {

// Event and debug reads take up to this many bytes.
const int32_t readSize = 64;

// The driver answers a request or a query at once; a station that has not answered within this time
// is stalled (or hangs), and its caller, a client's request or a stop among them, goes on without the
// answer.
const uint32_t answerLimitMs = 2000;

// The driver gives back as many bytes as it took of a request: room for any request.
const uint32_t reportSize = 255;

bool isPowerOn(const void* request, uint32_t length) {
    StationRequest::Decoded decoded;
    return StationRequest::decode(static_cast<const unsigned char*>(request), length, decoded) &&
           decoded.command == StationRequest::TRACK_POWER && decoded.on;
}

vorn::Pointer<char> bytes(void* data, uint32_t length) {
    return vorn::StaticPointer<char>(static_cast<char*>(data), static_cast<int32_t>(length));
}

// Reads station events, however long the station takes to send them, and hands them to the link's
// listeners. Ends when the link's destructor cancels its read, and when a read or a listener fails:
// the station is then gone, which the listeners hear.
class BusEventReader : public vorn::Runnable {
public:
    explicit BusEventReader(BusInterfaceUsb& usb) : link(usb) {}

    void run() override {
        // Allocated once: this thread must answer the station without delay.
        vorn::Pointer<char> buffer = vorn::DynamicPointer<char>(new char[readSize], readSize);
        try {
            for (;;) {
                const uint32_t count = link.readBusEvent(buffer);
                link.noteStationAnswered();
                dispatch(buffer, count);
            }
        } catch (const std::exception& e) {
            // The stop's own cancel, or what the stop does to a station that is gone already.
            if (link.isStopping()) return;
            logger.error("Bus events end, the station is lost: %s", e.what());
        }
        try {
            link.notifyStationLost();
        } catch (const std::exception& e) {
            logger.error("Station loss not told: %s", e.what());
        }
    }

private:
    // The events of one read; an event never continues into the next read.
    void dispatch(const vorn::Pointer<char>& buffer, uint32_t count) {
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(~buffer);
        size_t position = 0;
        while (position < count) {
            StationEvent event;
            switch (StationEvent::decode(bytes, count, position, event)) {
            case StationEvent::EVENT:
                link.notifyBusEvent(event);
                position += event.length;
                break;
            case StationEvent::CUT_OFF:
                logger.error("Event byte 0x%02X without its value at the end of a read dropped",
                             bytes[position]);
                return;
            case StationEvent::UNKNOWN_BYTE:
                // A byte that is no event cannot be stepped over: where the next event starts is unknown.
                logger.error("Unknown event byte 0x%02X: %u bytes of the read dropped", bytes[position],
                             static_cast<unsigned int>(count - position));
                return;
            }
        }
    }

    static vorn::Logger logger;
    BusInterfaceUsb& link;
};

vorn::Logger BusEventReader::logger = vorn::Logger::getInstance(vorn::Logger::ERROR, "BusEventReader");

vorn::Logger linkLogger = vorn::Logger::getInstance(vorn::Logger::ERROR, "BusInterfaceUsb");

// Drains the station's debug channel; nothing here reads its bytes. Ends with the link: the bus reader
// says so when the station is lost.
class DebugEventReader : public vorn::Runnable {
public:
    explicit DebugEventReader(BusInterfaceUsb& usb) : link(usb) {}

    void run() override {
        vorn::Pointer<char> buffer = vorn::DynamicPointer<char>(new char[readSize], readSize);
        try {
            for (;;)
                link.readDebugEvent(buffer);
        } catch (const std::exception&) {
        }
    }

private:
    BusInterfaceUsb& link;
};

} // namespace

BusInterfaceUsb::BusInterfaceUsb(unsigned short portNumber)
    : busEvent(vorn::DynamicPointer<vorn::Event>(new vorn::Event())),
      debugEvent(vorn::DynamicPointer<vorn::Event>(new vorn::Event())), stopping(false), silent(false) {
    port.setDriverName("\\\\.\\ZelUsb" + std::to_string(portNumber));
}

BusInterfaceUsb::~BusInterfaceUsb() {
    if (!port.isConnected()) return;
    stopping = true;
    // Each step on its own: a station that has gone already refuses the request, and its readers must
    // still have ended before the port and this object go, which they use to the last.
    try {
        enableZelEvents(false);
    } catch (const std::exception&) {
    }
    endReader(busEvent, busReaderThread);
    endReader(debugEvent, debugReaderThread);
    try {
        port.disconnect();
    } catch (const std::exception&) {
        // The port closes the device when it goes.
    }
}

void BusInterfaceUsb::endReader(const vorn::Pointer<vorn::Event>& wake,
                                const vorn::Pointer<vorn::Thread>& reader) {
    if (reader.isNull()) return;
    // The wake cancels the reader's read; should the station not end that read, the port gives its
    // connection up, which ends it too.
    wake->notify();
    reader->awaitEnd();
}

void BusInterfaceUsb::init() {
    port.connect();
    if (isNotfallbetrieb()) {
        port.disconnect();
        throw ZelException(ZelNls::FIRMWARE_EMERGENCY_MODE);
    }
    enableZelEvents(true);
    debugReaderThread = vorn::DynamicPointer<vorn::Thread>(
        new vorn::Thread(vorn::DynamicPointer<vorn::Runnable>(new DebugEventReader(*this))));
    debugReaderThread->setPriority(vorn::Thread::ABOVE_NORMAL);
    debugReaderThread->start();
    busReaderThread = vorn::DynamicPointer<vorn::Thread>(
        new vorn::Thread(vorn::DynamicPointer<vorn::Runnable>(new BusEventReader(*this))));
    busReaderThread->setPriority(vorn::Thread::TIME_CRITICAL);
    busReaderThread->start();
}

std::string BusInterfaceUsb::getVersionInfo() {
    char text[readSize] = {};
    const uint32_t count = port.IoControlInOut(VERSION_CODE, vorn::Pointer<char>(), 0, bytes(text, readSize),
                                               readSize, vorn::Pointer<vorn::Event>(), answerLimitMs);
    uint32_t length = 0;
    while (length < count && text[length] != '\0')
        ++length;
    return std::string(text, length);
}

void BusInterfaceUsb::sendRequest(void* request) {
    const uint32_t length = *static_cast<unsigned char*>(request);
    const bool powerOn = isPowerOn(request, length);
    if (silent && !powerOn) {
        // Behind the requests the station has not answered yet, and taken in order with them.
        port.IoControlPost(REQUEST_CODE, bytes(request, length), length, reportSize);
        return;
    }
    // Power on waits for the station's answer even then: it also tells whether the station answers
    // again, when no event has come to say so.
    // The driver tells how many bytes it took by giving that many back.
    char report[reportSize];
    uint32_t taken = 0;
    try {
        taken = port.IoControlInOut(REQUEST_CODE, bytes(request, length), length, bytes(report, reportSize),
                                    reportSize, vorn::Pointer<vorn::Event>(), answerLimitMs);
    } catch (const vorn::NativeException& e) {
        if (e.getErrorCode() != ETIMEDOUT) throw;
        noteStationSilent();
        if (powerOn) {
            // The station takes the request when it goes on; the power must then go off again at once,
            // as the request failed for everyone who asked.
            try {
                StationRequest::SwitchRequest off = StationRequest::trackPower(false);
                port.IoControlPost(REQUEST_CODE, bytes(off.data(), off.size()),
                                   static_cast<uint32_t>(off.size()), reportSize);
            } catch (const std::exception&) {
                // The link is gone, and with it the station's power.
            }
            throw ZelException(ZelNls::USB_DRIVER_REQUEST_ERROR);
        }
        return;
    }
    noteStationAnswered();
    if (taken != length) throw ZelException(ZelNls::USB_DRIVER_REQUEST_ERROR);
}

void BusInterfaceUsb::noteStationSilent() {
    if (!silent.exchange(true))
        linkLogger.error("The station has not answered within %u ms: requests go out without waiting "
                         "until it answers again",
                         answerLimitMs);
}

void BusInterfaceUsb::noteStationAnswered() {
    if (silent.exchange(false)) linkLogger.error("The station answers again");
}

void BusInterfaceUsb::addListener(vorn::Pointer<BusListener> listener) {
    vorn::ListenerManager<BusListener>::addListener(listener);
}

void BusInterfaceUsb::removeListener(vorn::Pointer<BusListener> listener) {
    vorn::ListenerManager<BusListener>::removeListener(listener);
}

uint32_t BusInterfaceUsb::getSerialNumber() {
    unsigned char serial[3] = {};
    port.IoControlInOut(SERIAL_CODE, vorn::Pointer<char>(), 0, bytes(serial, 3), 3,
                        vorn::Pointer<vorn::Event>(), answerLimitMs);
    return uint32_t(serial[0]) << 16 | uint32_t(serial[1]) << 8 | serial[2];
}

uint32_t BusInterfaceUsb::readBusEvent(vorn::Pointer<char> buffer) {
    return port.IoControlInOut(BUS_EVENT_CODE, vorn::Pointer<char>(), 0, buffer,
                               static_cast<uint32_t>(buffer.size()), busEvent);
}

uint32_t BusInterfaceUsb::readDebugEvent(vorn::Pointer<char> buffer) {
    // Nothing waits for the debug bytes: the link reads them along with the next answer of the station
    // and wakes nobody for them alone, so that the bus reader keeps reading its own answers.
    return port.IoControlInOut(DEBUG_EVENT_CODE, vorn::Pointer<char>(), 0, buffer,
                               static_cast<uint32_t>(buffer.size()), debugEvent, 0, true);
}

unsigned int BusInterfaceUsb::dispatchBusEvent(vorn::Pointer<char> buffer, unsigned int position) {
    StationEvent event;
    if (StationEvent::decode(reinterpret_cast<const unsigned char*>(~buffer),
                             static_cast<size_t>(buffer.size()), position, event) != StationEvent::EVENT) {
        return 0;
    }
    notifyBusEvent(event);
    return event.length;
}

void BusInterfaceUsb::notifyBusEvent(const StationEvent& event) {
    LockOrder::Taken order(LockOrder::BUS_LISTENERS, this);
    notifyListeners([&event](BusListener& listener) { event.notify(listener); });
}

void BusInterfaceUsb::notifyStationLost() {
    LockOrder::Taken order(LockOrder::BUS_LISTENERS, this);
    notifyListeners([](BusListener& listener) { listener.notifyStationLost(); });
}

bool BusInterfaceUsb::isNotfallbetrieb() {
    char state[3] = {};
    port.IoControlInOut(FIRMWARE_CODE, vorn::Pointer<char>(), 0, bytes(state, 3), 3,
                        vorn::Pointer<vorn::Event>(), answerLimitMs);
    return static_cast<signed char>(state[2]) > 0;
}

void BusInterfaceUsb::enableZelEvents(bool on) {
    StationRequest::SwitchRequest request = StationRequest::enableEvents(on);
    sendRequest(request.data());
}
