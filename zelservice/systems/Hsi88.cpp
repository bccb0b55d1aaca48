/*
 * Runs an HSI-88 feedback device as a digital system. A start checks the configured module counts,
 * opens the USB driver or a COM port, and takes the device through a fixed dialogue: clear, t1,
 * version, module counts, first report. After that dialogue, a reader thread takes over the port.
 * readUntilCr splits what each port read brings into carriage-return lines, and readFeedbackData
 * decodes one report line with Hsi88Codec into the shared contact states, firing events for
 * changes. Queries read those states under stateLock while the system is active, and a stop sets
 * stopping, wakes the reader and awaits its end before closing the port.
 */
#include "zelservice/systems/Hsi88.h"

#include "service_frame/StdOut.h"
#include "vorn/port/SerialPort.h"
#include "vorn/port/UsbPort.h"
#include "vorn/text/DataConverter.h"
#include "vorn/thread/Synchronizer.h"
#include "zelservice/catalogues/ZelException.h"
#include "zelservice/catalogues/ZelNls.h"
#include "zelservice/systems/Hsi88Codec.h"
#include "zelservice/systems/HsiReader.h"
#include "zelservice/vocabulary/EventDto.h"
#include "zelservice/vocabulary/FeedbackBusDto.h"
#include "zelservice/vocabulary/FeedbackDto.h"
#include "zelservice/vocabulary/ResponseDto.h"
#include "zelservice/vocabulary/SystemErrorDto.h"
#include "zelservice/vocabulary/VersionDto.h"

// Only errors are logged by this logger, such as the link failure reported by linkFailed.
vorn::Logger Hsi88::logger = vorn::Logger::getInstance(vorn::Logger::ERROR, "Hsi88");

namespace {

const char* const LEFT = "left";
const char* const MIDDLE = "middle";
const char* const RIGHT = "right";

// The device takes one module count in two hexadecimal digits, so no count nor the total may pass
// this: a larger one could never be confirmed.
const uint32_t maxModules = Hsi88Codec::MAX_MODULES;

// Time-outs of the dialogue: clearing what the device still had to say, then each reply byte.
const uint32_t clearTimeout = 100;
const uint32_t replyTimeout = 1000;
// Pause after each byte written to a COM port; the device takes commands no faster.
const uint32_t bytePause = 20;

// Feedback values are 1 for a set contact and 0 for a clear one, each in a freshly allocated
// unsigned int.
vorn::Pointer<unsigned int> contactValue(bool set) {
    return vorn::DynamicPointer<unsigned int>(new unsigned int(set ? 1 : 0));
}

} // namespace

// Both buffers hold lineSize bytes, so a line, including its carriage return, never exceeds 256
// bytes; the system starts inactive with no port.
Hsi88::Hsi88(vorn::Pointer<ConfigHsi88> configuration, unsigned int assignedId)
    : DigitalSystem(assignedId), config(configuration), active(false),
      lineBuffer(vorn::DynamicPointer<char>(new char[lineSize], lineSize)),
      received(vorn::DynamicPointer<char>(new char[lineSize], lineSize)), receivedLength(0), receivedAt(0),
      pacedWrites(false), modulesLeft(0), modulesMiddle(0), modulesRight(0), stopping(false) {}

Hsi88::~Hsi88() = default;

void Hsi88::startSystem() {
    // A disabled system neither opens a port nor writes a message.
    if (!config->isEnabled()) return;
    // Held until the start ends, so a concurrent stop waits until the port and reader either exist
    // or have been abandoned again.
    vorn::Synchronizer run(runLock);
    // Upper-cased first, so "usb" or "Com" in the configuration are accepted as well.
    const std::string portType = vorn::DataConverter::toUpper(config->getPortType());
    // Reset before anything else because write, readUntilCr and setReadTimeout choose their
    // behaviour from this flag.
    pacedWrites = false;
    try {
        // Thrown before any port exists, so the outer catch only writes the message and there is
        // nothing to close.
        if (portType != "USB" && portType != "COM") throw ZelException(ZelNls::PORTTYPE_INVALID);
        const uint32_t left = config->getModulsLeft();
        const uint32_t middle = config->getModulsMiddle();
        const uint32_t right = config->getModulsRight();
        // Checked one by one first: their sum could wrap around.
        if (left > maxModules || middle > maxModules || right > maxModules ||
            left + middle + right > maxModules) {
            throw ZelException(ZelNls::HSI88_INIT_ERROR);
        }
        // Stored before the dialogue, because readFeedbackData and the address conversions use
        // these counts.
        modulesLeft = left;
        modulesMiddle = middle;
        modulesRight = right;
        const uint32_t total = left + middle + right;
        // Cleared before the reader exists, since readUntilCr returns 0 at once while a previous
        // stop's flag is still set.
        stopping = false;
        if (portType == "USB") {
            startUsb();
        } else {
            pacedWrites = true;
            startCom();
        }
        try {
            // One state per contact, value-initialised to false: for 2, 0 and 1 modules that is 3
            // * 16 = 48 states.
            contactStates = vorn::DynamicPointer<std::atomic<bool>>(new std::atomic<bool>[total * 16](),
                                                                    static_cast<int32_t>(total * 16));

            // The clear command's answer is read with a short time-out and thrown away; dropping
            // received bytes first keeps stale bytes out of the next lines.
            setReadTimeout(clearTimeout);
            dropReceived();
            write(Hsi88Codec::CLEAR_COMMAND);
            port->read(lineBuffer, lineSize, vorn::Pointer<vorn::Event>());
            // From here on each reply may take up to replyTimeout, so a silent device ends the
            // start instead of hanging it.
            setReadTimeout(replyTimeout);

            write(Hsi88Codec::T1_COMMAND);
            // A reply whose length, counted with its carriage return, is not 3, or a read that
            // times out with 0, makes the start fail.
            if (readUntilCr() != Hsi88Codec::T1_REPLY_LENGTH) throw ZelException(ZelNls::HSI88_INIT_ERROR);

            write(Hsi88Codec::VERSION_COMMAND);
            unsigned int n = readUntilCr();
            if (n == 0) throw ZelException(ZelNls::HSI88_INIT_ERROR);
            {
                vorn::Synchronizer lock(versionLock);
                // Written under versionLock because getVersionDto reads the version from other
                // threads.
                version = Hsi88Codec::decodeVersionReply(~lineBuffer, n);
            }

            // For 2, 0 and 1 modules this sends "s020001\r"; the device must confirm a total of 3
            // in a four-character reply, or the start fails.
            write(Hsi88Codec::encodeModuleCommand(left, middle, right));
            unsigned int confirmed = 0;
            const unsigned int replyLength = readUntilCr();
            if (!Hsi88Codec::decodeModuleReply(~lineBuffer, replyLength, confirmed) || confirmed != total) {
                throw ZelException(ZelNls::HSI88_INIT_ERROR);
            }

            // The first report sets the states of every reported contact without firing events, so
            // clients see no changes that happened before the start.
            readFeedbackData(true);
            // A time-out of 0 means none, so from now on the reader blocks until a byte arrives or
            // the stop signal interrupts the read.
            setReadTimeout(0);

            stopSignal = vorn::DynamicPointer<vorn::Event>(new vorn::Event(true, false));
            readerThread = vorn::DynamicPointer<vorn::Thread>(
                new vorn::Thread(vorn::DynamicPointer<vorn::Runnable>(new HsiReader(*this))));
            readerThread->setPriority(vorn::Thread::ABOVE_NORMAL);
            // Set before the thread starts, so that a query answered right after the start already
            // sees the states.
            active = true;
            readerThread->start();
        } catch (const vorn::Exception&) {
            // Any failure after the port opened closes it and releases the states again before the
            // outer catch writes the failure message.
            abandonStart();
            throw;
        }
        std::string text;
        {
            // The version is copied under its lock so that the message is built without holding
            // versionLock.
            vorn::Synchronizer lock(versionLock);
            text = version;
        }
        StdOut::msg(StdOut::INFO, ZelNls::HSI88_READY, getSystemId(), text.c_str());
    } catch (const vorn::Exception& e) {
        StdOut::msg(StdOut::ERROR, ZelNls::HSI88_START_FAILED, e.getMessage().c_str());
    }
}

void Hsi88::abandonStart() {
    {
        // Under stateLock, so a query that already holds the lock finishes reading the states
        // before they are released.
        vorn::Synchronizer lock(stateLock);
        active = false;
        contactStates.setNull();
    }
    readerThread.setNull();
    stopSignal.setNull();
    // After a failed connect the port was never assigned, so there may be nothing to disconnect.
    if (!port.isNull()) port->disconnect();
    port.setNull();
}

void Hsi88::stopSystem() {
    vorn::Synchronizer run(runLock);
    // Nothing was started, or a failed start has already closed everything again.
    if (port.isNull()) return;
    {
        vorn::Synchronizer lock(stateLock);
        // Under stateLock, so each query that starts after this point throws the inactive error
        // instead of reading states about to be freed.
        active = false;
    }
    try {
        // Set before the notify: the reader checks the flag before every read, and its catch
        // treats a failed read as the stop's wake-up rather than a broken link.
        stopping = true;
        if (!stopSignal.isNull()) stopSignal->notify();
        // The port is closed right after: the reader's end is awaited even when this thread is
        // interrupted meanwhile (the interrupt stays for its next wait).
        if (!readerThread.isNull()) readerThread->awaitEnd();
        readerThread.setNull();
        stopSignal.setNull();
        // Closed only after the reader has ended, so the reader never reads from a closed port.
        port->disconnect();
        port.setNull();
        // Released under stateLock so that no query holding the lock is reading them at the same
        // time.
        vorn::Synchronizer lock(stateLock);
        contactStates.setNull();
    } catch (const vorn::Exception& e) {
        StdOut::msg(StdOut::ERROR, ZelNls::HSI88_STOP_FAILED, e.getMessage().c_str());
    }
    // Written even after a failure, since the port is forgotten or the system is inactive either
    // way.
    StdOut::msg(StdOut::INFO, ZelNls::HSI88_STOPPED, getSystemId());
}

bool Hsi88::isSupported(ZelServiceInterface::FunctionGroup group) {
    return group == ZelServiceInterface::FEEDBACK;
}

std::string Hsi88::getName() {
    return "HSI-88";
}

DigitalSystem::SystemType Hsi88::getSystemType() {
    return HSI88;
}

std::string Hsi88::getPort() {
    return vorn::DataConverter::toUpper(config->getPortType()) +
           vorn::DataConverter::toStr(config->getPort());
}

bool Hsi88::isActive() {
    return active;
}

bool Hsi88::isEnabled() {
    return config->isEnabled();
}

unsigned int Hsi88::getInactiveMessageId() {
    return ZelNls::HSI88_INACTIVE;
}

vorn::Pointer<VersionDto> Hsi88::getVersionDto() {
    vorn::Pointer<VersionDto> dto = vorn::DynamicPointer<VersionDto>(new VersionDto());
    vorn::Synchronizer lock(versionLock);
    dto->setName(version);
    return dto;
}

vorn::Pointer<ResponseDto> Hsi88::handleCmdQueryVersion(vorn::Pointer<VersionDto>) {
    return vorn::DynamicPointer<ResponseDto>(new ResponseDto(getVersionDto()));
}

vorn::Pointer<ResponseDto> Hsi88::handleCmdQueryFeedback(vorn::Pointer<FeedbackDto> dto) {
    vorn::Synchronizer lock(stateLock);
    // The lock is held through the whole answer, so a stop cannot release the states between the
    // active check and the read.
    if (!active) throw ZelException(ZelNls::HSI88_INACTIVE);
    std::string bus = dto->getBus();
    // The full bus name is checked first because the later helpers look at its first letter only.
    plausiBus(bus);
    unsigned int address = dto->getAddress();
    // Addresses run from 1 to modules * 16 on each bus; a bus with no modules accepts none.
    if (address == 0 || address > getMaxAddressForBus(bus)) throw ZelException(ZelNls::ADDRESS_INVALID);
    // With 2 left modules, middle address 5 becomes index 2 * 16 + 5 - 1 = 36.
    const int32_t index = static_cast<int32_t>(convertAddressToIndex(bus, address));
    dto->setValue(contactValue(contactStates[index]->load()));
    return vorn::DynamicPointer<ResponseDto>(new ResponseDto(dto));
}

vorn::Pointer<ResponseDto> Hsi88::handleCmdQueryFeedbackBus(vorn::Pointer<FeedbackBusDto> dto) {
    vorn::Synchronizer lock(stateLock);
    if (!active) throw ZelException(ZelNls::HSI88_INACTIVE);
    std::string bus = dto->getId();
    plausiBus(bus);
    const unsigned int highest = getMaxAddressForBus(bus);
    dto->setMaxAddress(highest);
    // A bus without modules yields a maximum of 0 and no contacts.
    for (unsigned int address = 1; address <= highest; ++address) {
        vorn::Pointer<FeedbackDto> contact = vorn::DynamicPointer<FeedbackDto>(new FeedbackDto(address));
        const int32_t index = static_cast<int32_t>(convertAddressToIndex(bus, address));
        contact->setValue(contactValue(contactStates[index]->load()));
        dto->addFeedbackDto(contact);
    }
    return vorn::DynamicPointer<ResponseDto>(new ResponseDto(dto));
}

std::vector<vorn::Pointer<FeedbackBusDto>> Hsi88::getFeedbackBusDtos() {
    std::vector<vorn::Pointer<FeedbackBusDto>> buses;
    // Counts are taken from the last start, so before any start every bus reports a range of 0.
    buses.push_back(vorn::DynamicPointer<FeedbackBusDto>(new FeedbackBusDto(LEFT, 1, modulesLeft * 16)));
    buses.push_back(vorn::DynamicPointer<FeedbackBusDto>(new FeedbackBusDto(MIDDLE, 1, modulesMiddle * 16)));
    buses.push_back(vorn::DynamicPointer<FeedbackBusDto>(new FeedbackBusDto(RIGHT, 1, modulesRight * 16)));
    return buses;
}

void Hsi88::plausiBus(std::string& bus) {
    // Only the three exact lower-case names pass; "Left" or "l" are rejected here.
    if (bus != LEFT && bus != MIDDLE && bus != RIGHT) throw ZelException(ZelNls::FEEDBACKBUS_INVALID);
}

unsigned int Hsi88::getMaxAddressForBus(std::string& bus) {
    // After plausiBus, only the three bus names reach this switch, so the default case serves only
    // unchecked names.
    switch (bus.empty() ? '\0' : bus[0]) {
    case 'l':
        return modulesLeft * 16;
    case 'm':
        return modulesMiddle * 16;
    case 'r':
        return modulesRight * 16;
    default:
        return 0;
    }
}

unsigned int Hsi88::convertAddressToIndex(std::string& bus, unsigned int address) {
    // Global indices put the left bus first, then the middle bus, then the right bus.
    switch (bus.empty() ? '\0' : bus[0]) {
    case 'l':
        return address - 1;
    case 'm':
        return modulesLeft * 16 + address - 1;
    case 'r':
        // With 2 left and 1 middle module, right address 3 becomes (2 + 1) * 16 + 3 - 1 = 50.
        return (modulesLeft + modulesMiddle) * 16 + address - 1;
    default:
        return 0;
    }
}

void Hsi88::write(std::string text) {
    if (pacedWrites) {
        // On a COM port, "t1\r" takes three writes with a pause after each, about 60 ms in all.
        for (char& c : text) {
            port->write(vorn::StaticPointer<char>(&c, 1), 1, vorn::Pointer<vorn::Event>());
            vorn::Thread::sleep(bytePause);
        }
    } else {
        port->write(vorn::StaticPointer<char>(&text[0], static_cast<int32_t>(text.size())),
                    static_cast<uint32_t>(text.size()), vorn::Pointer<vorn::Event>());
    }
}

unsigned int Hsi88::readUntilCr() {
    unsigned int count = 0;
    for (;;) {
        // Checked before storing, so a line without a carriage return in its first 256 bytes
        // throws instead of overrunning lineBuffer.
        if (count == lineSize) throw ZelException(ZelNls::HSI88_DATA_INVALID);
        if (receivedAt == receivedLength) {
            // A stop that came while the reader was busy with a line ends it here, even when the stop
            // signal was spent before this read could see it.
            if (stopping) return 0;
            // Through the driver a read brings what the device has, a whole report line at once: a read
            // per byte would cost a call to the device per byte between a contact's change and its
            // event. A COM port's read waits for every byte it asks for, so there it asks for one.
            receivedLength = port->read(received, pacedWrites ? 1 : lineSize, stopSignal);
            receivedAt = 0;
            // An empty read ends the line with 0; during the start a 0 fails every reply check.
            if (receivedLength == 0) return 0;
        }
        // Only the bytes up to the carriage return go into the line; the rest stays in received
        // for the next call.
        const char byte = (~received)[receivedAt++];
        (~lineBuffer)[count++] = byte;
        if (byte == '\r') return count;
    }
}

void Hsi88::dropReceived() {
    // Whatever is left in received is forgotten, so the next readUntilCr starts with a fresh port
    // read.
    receivedLength = 0;
    receivedAt = 0;
}

unsigned int Hsi88::readFeedbackData(bool initial) {
    // A return of 0 fails the decoding below and so throws the data error.
    const unsigned int n = readUntilCr();
    std::vector<Hsi88Codec::ModuleWord> words;
    // The whole line is checked before any of it is applied: a bad line changes nothing.
    if (!Hsi88Codec::decodeReport(~lineBuffer, n, modulesLeft + modulesMiddle + modulesRight, words)) {
        throw ZelException(ZelNls::HSI88_DATA_INVALID);
    }
    for (const Hsi88Codec::ModuleWord& word : words) {
        for (unsigned int bit = 0; bit < 16; ++bit) {
            // For module 2 with contacts 0x0005, bits 0 and 2 are set, so the states at indices 16
            // and 18 become true.
            const bool value = (word.contacts >> bit) & 1u;
            vorn::Pointer<std::atomic<bool>> state =
                contactStates[static_cast<int32_t>((word.module - 1) * 16 + bit)];
            // Unchanged contacts fire no event; the initial read stores every reported contact
            // regardless.
            if (!initial && state->load() == value) continue;
            state->store(value);
            if (!initial) fireFeedbackEvent(word.module, bit, value);
        }
    }
    return n;
}

void Hsi88::fireFeedbackEvent(unsigned int module, unsigned int bit, bool value) {
    // With 2 left and 1 middle module, module 3 bit 4 becomes middle address 5.
    const Hsi88Codec::ContactAddress contact =
        Hsi88Codec::contactAddress(module, bit, modulesLeft, modulesMiddle);
    vorn::Pointer<FeedbackDto> feedback =
        vorn::DynamicPointer<FeedbackDto>(new FeedbackDto(contact.bus, contact.address));
    feedback->setValue(contactValue(value));
    fireEvent(vorn::DynamicPointer<EventDto>(new EventDto(getSystemId(), feedback)));
}

unsigned int Hsi88::convertHexToUnsignedInt(vorn::Pointer<char> text) {
    unsigned int value;
    // The second character is reached through the pointer too, so a pair cut off by the buffer's end
    // fails its bounds test instead of reading past it.
    char pair[2] = {*text, *(text + 1)};
    if (!Hsi88Codec::decodeHexPair(pair, value)) throw ZelException(ZelNls::HSI88_DATA_INVALID);
    return value;
}

void Hsi88::convertUnsignedIntHex(vorn::Pointer<char> text, unsigned char value) {
    const std::string pair = Hsi88Codec::encodeHexPair(value);
    *text = pair[0];
    *(text + 1) = pair[1];
    *(text + 2) = '\0';
}

void Hsi88::startUsb() {
    vorn::Pointer<vorn::UsbPort> usb = vorn::DynamicPointer<vorn::UsbPort>(new vorn::UsbPort());
    // Port 2 gives the device path "\\.\HsiUsb2".
    usb->setDriverName("\\\\.\\HsiUsb" + vorn::DataConverter::toStr(config->getPort()));
    // The port is assigned only after the connect succeeds, so a failed connect leaves the port
    // null for both the start and a later stop.
    usb->connect();
    port = usb;
}

void Hsi88::startCom() {
    vorn::Pointer<vorn::SerialPort> serial = vorn::DynamicPointer<vorn::SerialPort>(new vorn::SerialPort());
    // Only the low byte of the configured number is used: 259 would open port 3.
    serial->setPortNumber(static_cast<unsigned char>(config->getPort() & 0xFF));
    serial->setBaudRate(9600);
    serial->setParity(0);
    serial->setStopBits(0);
    serial->connect();
    port = serial;
}

void Hsi88::setReadTimeout(uint32_t milliseconds) {
    // The cast follows pacedWrites, which startSystem sets together with the kind of port it
    // opens.
    if (pacedWrites) {
        vorn::Pointer<vorn::SerialPort>(port)->setReadTimeout(milliseconds);
    } else {
        vorn::Pointer<vorn::UsbPort>(port)->setReadTimeout(milliseconds);
    }
}

void Hsi88::linkFailed(const vorn::Exception& failure) {
    // Without a reader the states would go stale while they still looked current.
    active = false;
    logger.error("HSI-88 system %u: the link failed, the system is inactive: %s", getSystemId(),
                 failure.getMessage().c_str());
    // Every client hears that no feedback comes any more, as each of its queries would now tell it.
    fireEvent(vorn::DynamicPointer<EventDto>(
        new EventDto(getSystemId(), vorn::DynamicPointer<SystemErrorDto>(new SystemErrorDto(
                                        ZelNls::msg(ZelNls::HSI88_INACTIVE), ZelNls::HSI88_INACTIVE)))));
}
