#include "zelservice/signal/BusInterfaceUsb.h"

#include <cerrno>
#include <exception>

#include "vorn/Exception.h"
#include "vorn/Logger.h"
#include "vorn/Runnable.h"
#include "zelservice/vocabulary/ZelException.h"
#include "zelservice/vocabulary/ZelNls.h"

namespace {

// Event and debug reads take up to this many bytes.
const int32_t readSize = 64;

enum EventByte : unsigned char {
    SHORT_CIRCUIT_ON = '!',
    SHORT_CIRCUIT_OFF = '"',
    BUFFER_EMPTY = '#',
    STATION_ERROR = '$'
};

enum Command : unsigned char { EVENTS_COMMAND = 4 };

vorn::Pointer<char> bytes(void* data, uint32_t length) {
    return vorn::StaticPointer<char>(static_cast<char*>(data), static_cast<int32_t>(length));
}

// Reads station events without end and hands them to the link's listeners. Ends when a read or a
// listener fails, and when the link's destructor cancels its read.
class BusEventReader : public vorn::Runnable {
public:
    explicit BusEventReader(BusInterfaceUsb& link) : link(link) {}

    void run() override {
        // Allocated once: this thread must answer the station without delay.
        vorn::Pointer<char> buffer = vorn::DynamicPointer<char>(new char[readSize], readSize);
        try {
            for (;;)
                dispatch(buffer, link.readBusEvent(buffer));
        } catch (const vorn::NativeException& e) {
            if (link.isStopping() && e.getErrorCode() == ECANCELED) return;
            logger.error("Bus events end: %s", e.what());
        } catch (const std::exception& e) {
            logger.error("Bus events end: %s", e.what());
        }
    }

private:
    // The events of one read; an event never continues into the next read.
    void dispatch(const vorn::Pointer<char>& buffer, uint32_t count) {
        uint32_t position = 0;
        while (position < count) {
            const unsigned char event = static_cast<unsigned char>((~buffer)[position]);
            // A byte that is no event cannot be stepped over: where the next event starts is unknown.
            if ((event == BUFFER_EMPTY || event == STATION_ERROR) && position + 1 == count) {
                logger.error("Event byte 0x%02X without its value at the end of a read dropped", event);
                return;
            }
            const unsigned int used = link.dispatchBusEvent(buffer, position);
            if (used == 0) {
                logger.error("Unknown event byte 0x%02X: %u bytes of the read dropped", event,
                             count - position);
                return;
            }
            position += used;
        }
    }

    static vorn::Logger logger;
    BusInterfaceUsb& link;
};

vorn::Logger BusEventReader::logger = vorn::Logger::getInstance(vorn::Logger::ERROR, "BusEventReader");

// Drains the station's debug channel; nothing here reads its bytes.
class DebugEventReader : public vorn::Runnable {
public:
    explicit DebugEventReader(BusInterfaceUsb& link) : link(link) {}

    void run() override {
        vorn::Pointer<char> buffer = vorn::DynamicPointer<char>(new char[readSize], readSize);
        for (;;)
            link.readDebugEvent(buffer);
    }

private:
    BusInterfaceUsb& link;
};

} // namespace

BusInterfaceUsb::BusInterfaceUsb(unsigned short portNumber)
    : busEvent(vorn::DynamicPointer<vorn::Event>(new vorn::Event())),
      debugEvent(vorn::DynamicPointer<vorn::Event>(new vorn::Event())), stopping(false) {
    port.setDriverName("\\\\.\\ZelUsb" + std::to_string(portNumber));
}

BusInterfaceUsb::~BusInterfaceUsb() {
    if (!port.isConnected()) return;
    try {
        stopping = true;
        enableZelEvents(false);
        busEvent->notify();
        busReaderThread->join();
        debugEvent->notify();
        debugReaderThread->join();
        port.disconnect();
    } catch (const std::exception&) {
        // The shutdown ends at its first failing step; the port closes the device when it goes.
    }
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
                                               readSize, vorn::Pointer<vorn::Event>());
    uint32_t length = 0;
    while (length < count && text[length] != '\0')
        ++length;
    return std::string(text, length);
}

void BusInterfaceUsb::sendRequest(void* request) {
    const uint32_t length = *static_cast<unsigned char*>(request);
    // The driver tells how many bytes it took by giving that many back: room for any count.
    char report[255];
    const uint32_t taken =
        port.IoControlInOut(REQUEST_CODE, bytes(request, length), length, bytes(report, sizeof report),
                            sizeof report, vorn::Pointer<vorn::Event>());
    if (taken != length) throw ZelException(ZelNls::USB_DRIVER_REQUEST_ERROR);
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
                        vorn::Pointer<vorn::Event>());
    return uint32_t(serial[0]) << 16 | uint32_t(serial[1]) << 8 | serial[2];
}

uint32_t BusInterfaceUsb::readBusEvent(vorn::Pointer<char> buffer) {
    return port.IoControlInOut(BUS_EVENT_CODE, vorn::Pointer<char>(), 0, buffer,
                               static_cast<uint32_t>(buffer.size()), busEvent);
}

uint32_t BusInterfaceUsb::readDebugEvent(vorn::Pointer<char> buffer) {
    return port.IoControlInOut(DEBUG_EVENT_CODE, vorn::Pointer<char>(), 0, buffer,
                               static_cast<uint32_t>(buffer.size()), debugEvent);
}

unsigned int BusInterfaceUsb::dispatchBusEvent(vorn::Pointer<char> buffer, unsigned int position) {
    const char* data = ~buffer;
    switch (static_cast<unsigned char>(data[position])) {
    case SHORT_CIRCUIT_ON:
        notifyListeners([](BusListener& listener) { listener.notifyShortCircuit(true); });
        return 1;
    case SHORT_CIRCUIT_OFF:
        notifyListeners([](BusListener& listener) { listener.notifyShortCircuit(false); });
        return 1;
    case BUFFER_EMPTY: {
        const unsigned char count = static_cast<unsigned char>(data[position + 1]);
        notifyListeners([count](BusListener& listener) { listener.notifyBufferEmpty(count); });
        return 2;
    }
    case STATION_ERROR: {
        // A signed byte: codes from 0x80 arrive as 0xFFFFFF80 and up.
        const unsigned int code =
            static_cast<unsigned int>(int32_t(static_cast<signed char>(data[position + 1])));
        notifyListeners([code](BusListener& listener) { listener.notifyError(code); });
        return 2;
    }
    default:
        return 0;
    }
}

bool BusInterfaceUsb::isNotfallbetrieb() {
    char state[3] = {};
    port.IoControlInOut(FIRMWARE_CODE, vorn::Pointer<char>(), 0, bytes(state, 3), 3,
                        vorn::Pointer<vorn::Event>());
    return static_cast<signed char>(state[2]) > 0;
}

void BusInterfaceUsb::enableZelEvents(bool on) {
    unsigned char request[4] = {4, EVENTS_COMMAND, static_cast<unsigned char>(on ? 1 : 0), 0};
    sendRequest(request);
}
