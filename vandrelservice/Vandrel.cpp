#include "vandrelservice/Vandrel.h"

#include <exception>
#include <utility>

#include "service_frame/StdOut.h"
#include "vandrelinstaller/registry/VandrelRegistry.h"
#include "vandrelservice/PtyBackend.h"
#include "vandrelservice/VandrelNls.h"
#include "vorn/core/Exception.h"
#include "vorn/core/Runnable.h"
#include "vorn/thread/Synchronizer.h"

vorn::Logger Vandrel::logger = vorn::Logger::getInstance(vorn::Logger::ERROR, "Vandrel");

namespace {

// Reads the control program's bytes until the back end fails or the link closes.
class DataReader : public vorn::Runnable {
public:
    explicit DataReader(Vandrel& readerLink) : link(readerLink) {}

    void run() override {
        try {
            for (;;) {
                link.readData();
            }
        } catch (const std::exception& e) {
            if (!link.isClosing()) {
                logger.error("Data reader ends: %s", e.what());
            }
        }
        link.dataReaderEnded();
    }

private:
    static vorn::Logger logger;
    Vandrel& link;
};

vorn::Logger DataReader::logger = vorn::Logger::getInstance(vorn::Logger::ERROR, "DataReader");

// Waits for line events until the back end fails or the link closes.
class EventReader : public vorn::Runnable {
public:
    explicit EventReader(Vandrel& readerLink) : link(readerLink) {}

    void run() override {
        try {
            for (;;) {
                link.readEvent();
            }
        } catch (const std::exception& e) {
            if (!link.isClosing()) {
                logger.error("Event reader ends: %s", e.what());
            }
        }
        link.eventReaderEnded();
    }

private:
    static vorn::Logger logger;
    Vandrel& link;
};

vorn::Logger EventReader::logger = vorn::Logger::getInstance(vorn::Logger::ERROR, "EventReader");

vorn::Pointer<vorn::Thread> startReader(vorn::Runnable* reader) {
    vorn::Pointer<vorn::Thread> thread =
        vorn::DynamicPointer<vorn::Thread>(new vorn::Thread(vorn::DynamicPointer<vorn::Runnable>(reader)));
    thread->setPriority(vorn::Thread::HIGHEST);
    thread->start();
    return thread;
}

// At most length bytes from offset as a little-endian number; 0 when there are none.
uint64_t fromLittleEndian(const std::string& bytes, size_t offset = 0, size_t length = 4) {
    uint64_t value = 0;
    for (size_t i = 0; offset + i < bytes.size() && i < length; ++i) {
        value |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
    }
    return value;
}

} // namespace

Vandrel::Vandrel(const std::string& programDirectory)
    : Vandrel(vorn::DynamicPointer<VandrelBackend>(
          new PtyBackend(vandrel_registry::VandrelRegistry::stateDirectoryOf(programDirectory)))) {}

Vandrel::Vandrel(vorn::Pointer<VandrelBackend> lineBackend)
    : backend(std::move(lineBackend)), dataBuffer(), closing(false), connected(false), eventsDelivered(0),
      bytesDelivered(0), eventsEnded(false), dataEnded(false), answering(0) {
    open();
}

Vandrel::~Vandrel() {
    try {
        close();
    } catch (const std::exception& e) {
        logger.error("Closing the port failed: %s", e.what());
    }
}

void Vandrel::open() {
    closing = false;
    {
        std::lock_guard<std::mutex> lock(orderMutex);
        eventsDelivered = 0;
        bytesDelivered = 0;
        dataEnded = false;
        eventsEnded = false;
    }
    answering = 0;
    backend->open();
    std::string version;
    std::string comPort;
    try {
        dataReaderThread = startReader(new DataReader(*this));
        eventReaderThread = startReader(new EventReader(*this));
        version = getVersionInfo();
        comPort = getComPort();
    } catch (...) {
        // No reader may outlive the object it reads for.
        stopReaders();
        throw;
    }
    connected = true;
    StdOut::msg(StdOut::INFO, VandrelNls::VANDREL_CONNECTED, comPort.c_str(), version.c_str());
}

void Vandrel::stopReaders() {
    {
        std::lock_guard<std::mutex> lock(orderMutex);
        closing = true;
    }
    delivered.notify_all();
    backend->close();
    if (!eventReaderThread.isNull()) {
        eventReaderThread->join();
        eventReaderThread.setNull();
    }
    if (!dataReaderThread.isNull()) {
        dataReaderThread->join();
        dataReaderThread.setNull();
    }
}

void Vandrel::stop() {
    stopReaders();
}

void Vandrel::close() {
    stopReaders();
    if (connected) {
        connected = false;
        StdOut::msg(StdOut::INFO, VandrelNls::VANDREL_DISCONNECTED);
    }
}

void Vandrel::write(vorn::Pointer<char> data, unsigned int length) {
    if (length > static_cast<uint32_t>(data.size())) {
        throw vorn::IndexOutOfBoundsException(static_cast<int32_t>(length), data.size(), true);
    }
    vorn::Synchronizer lock(writeMutex);
    if (closing) {
        return;
    }
    backend->write(~data, length, answering);
}

template <class Call> void Vandrel::deliver(const char* what, Call call) {
    try {
        notifyListeners(call);
    } catch (const std::exception& e) {
        logger.error("A listener failed on %s: %s", what, e.what());
    } catch (...) {
        logger.error("A listener failed on %s", what);
    }
}

void Vandrel::eventReaderEnded() {
    {
        std::lock_guard<std::mutex> lock(orderMutex);
        eventsEnded = true;
    }
    delivered.notify_all();
}

void Vandrel::dataReaderEnded() {
    {
        std::lock_guard<std::mutex> lock(orderMutex);
        dataEnded = true;
    }
    delivered.notify_all();
}

void Vandrel::awaitEvents(uint64_t events) {
    std::unique_lock<std::mutex> lock(orderMutex);
    delivered.wait(lock, [&] { return eventsDelivered >= events || eventsEnded || closing; });
}

void Vandrel::awaitBytes(uint64_t bytes) {
    std::unique_lock<std::mutex> lock(orderMutex);
    delivered.wait(lock, [&] { return bytesDelivered >= bytes || dataEnded || closing; });
}

void Vandrel::readData() {
    uint64_t events = 0;
    uint32_t count = backend->read(dataBuffer, bufferSize, events);
    // The line events come on the other reader: the emulation must hear of the opening of the program
    // that sent these bytes before its first command, and of the closing of the program before (a half
    // command that it left is dropped then).
    awaitEvents(events);
    answering = events;
    vorn::Pointer<char> data = vorn::StaticPointer<char>(dataBuffer, bufferSize);
    deliver("data", [&](VandrelListener& listener) { listener.notifyData(data, count); });
    {
        std::lock_guard<std::mutex> lock(orderMutex);
        bytesDelivered += count;
    }
    delivered.notify_all();
}

void Vandrel::readEvent() {
    std::string reply = backend->ioControl(VandrelBackend::LINE_EVENT, std::string(), 12);
    // A program's closing comes after its last command, an opening after the commands of the program
    // before.
    awaitBytes(fromLittleEndian(reply, 4, 8));
    const uint32_t mask = static_cast<uint32_t>(fromLittleEndian(reply));
    if (mask & 0x1) {
        deliver("break on", [](VandrelListener& listener) { listener.notifyEventBreak(true); });
    }
    if (mask & 0x2) {
        deliver("break off", [](VandrelListener& listener) { listener.notifyEventBreak(false); });
    }
    if (mask & 0x4) {
        deliver("open", [](VandrelListener& listener) { listener.notifyEventClientOpened(); });
    }
    if (mask & 0x8) {
        deliver("close", [](VandrelListener& listener) { listener.notifyEventClientClosed(); });
    }
    {
        std::lock_guard<std::mutex> lock(orderMutex);
        ++eventsDelivered;
    }
    delivered.notify_all();
}

std::string Vandrel::requestText(uint32_t code) {
    std::string reply = backend->ioControl(code, std::string(), bufferSize).substr(0, bufferSize);
    return reply.substr(0, reply.find('\0'));
}

std::string Vandrel::getVersionInfo() {
    return requestText(VandrelBackend::VERSION_INFO);
}

std::string Vandrel::getComPort() {
    return requestText(VandrelBackend::COM_PORT);
}

int Vandrel::getNumberOfConnectedClients() {
    std::string reply = backend->ioControl(VandrelBackend::CONNECTED_CLIENTS, std::string(), 4).substr(0, 4);
    return static_cast<int32_t>(static_cast<uint32_t>(fromLittleEndian(reply)));
}

void Vandrel::sendFlag(uint32_t code, bool flag) {
    backend->ioControl(code, std::string(1, flag ? '\1' : '\0'), 0);
}

void Vandrel::sendBreak(bool on) {
    sendFlag(VandrelBackend::SEND_BREAK, on);
}

void Vandrel::setCtsManuellOff(bool off) {
    sendFlag(VandrelBackend::CTS_MANUELL_OFF, off);
}
