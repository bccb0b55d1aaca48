#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "vorn/core/Exception.h"
#include "vorn/core/Pointer.h"
#include "vorn/log/Logger.h"
#include "vorn/port/Port.h"
#include "vorn/thread/Event.h"
#include "vorn/thread/Mutex.h"
#include "vorn/thread/Thread.h"
#include "zelservice/systems/DigitalSystem.h"
#include "zelservice/vocabulary/ConfigHsi88.h"

class HsiReader;

// The HSI-88 feedback interface: a device that scans feedback modules of 16 contacts on three buses
// (left, middle, right) and reports their states as lines of text, reached through its USB driver or
// a COM port. A start opens the link and sets the device up in a short dialogue; a reader thread then
// turns every reported change into a feedback event, and the feedback queries answer from the states
// kept here. It serves the feedback function group only.
//
// Global module numbers run over the buses in the order left, middle, right; contact c of global
// module g is kept at (g - 1) * 16 + c - 1. On each bus contacts are addressed from 1 to modules * 16.
class Hsi88 : public DigitalSystem {
public:
    Hsi88(vorn::Pointer<ConfigHsi88> config, unsigned int systemId);
    ~Hsi88() override;

    // Failures are written as message 49, never thrown; a start that fails leaves nothing open.
    void startSystem() override;
    void stopSystem() override;
    bool isSupported(ZelServiceInterface::FunctionGroup group) override;
    using DigitalSystem::isSupported;
    std::string getName() override;
    SystemType getSystemType() override;
    // From the configuration, whether or not the system runs: "USB2", "COM3".
    std::string getPort() override;
    bool isActive() override;
    bool isEnabled() override;
    // 65: "the HSI-88 is inactive".
    unsigned int getInactiveMessageId() override;
    vorn::Pointer<VersionDto> getVersionDto() override;

protected:
    vorn::Pointer<ResponseDto> handleCmdQueryVersion(vorn::Pointer<VersionDto> dto) override;
    vorn::Pointer<ResponseDto> handleCmdQueryFeedback(vorn::Pointer<FeedbackDto> dto) override;
    vorn::Pointer<ResponseDto> handleCmdQueryFeedbackBus(vorn::Pointer<FeedbackBusDto> dto) override;
    std::vector<vorn::Pointer<FeedbackBusDto>> getFeedbackBusDtos() override;

private:
    friend class HsiReader;

    static const uint32_t lineSize = 256;

    // ZelException 53 unless the name is exactly "left", "middle" or "right".
    void plausiBus(std::string& bus);
    // modules * 16 of the bus named by the first letter; 0 for any other.
    unsigned int getMaxAddressForBus(std::string& bus);
    unsigned int convertAddressToIndex(std::string& bus, unsigned int address);

    // A command: on a COM port byte by byte with a pause after each, through the driver in one write.
    void write(std::string text);
    // One reply line into the line buffer; its length with the carriage return, 0 when a read
    // brought nothing (or a stop has come). ZelException 51 for a line beyond 256 bytes. Bytes read
    // beyond the line's carriage return begin the next line.
    unsigned int readUntilCr();
    // Forgets what was read and not yet taken into a line.
    void dropReceived();
    // Reads one report line, checks all of it, then applies it; ZelException 51 for a line that is
    // not a valid report of configured modules. Events for changed contacts unless initial.
    unsigned int readFeedbackData(bool initial);
    void fireFeedbackEvent(unsigned int module, unsigned int bit, bool value);
    // The two characters as hexadecimal digits; ZelException 51 when they are none.
    unsigned int convertHexToUnsignedInt(vorn::Pointer<char> text);
    // Two lower-case hexadecimal digits and a terminating zero byte.
    void convertUnsignedIntHex(vorn::Pointer<char> text, unsigned char value);

    void startUsb();
    void startCom();
    // The same time-out for either port (0: none).
    void setReadTimeout(uint32_t milliseconds);
    // After a failed start: closes the port and forgets what the start made.
    void abandonStart();
    // The reader found the link broken: the system goes inactive and its clients hear a SystemError
    // with message 65.
    void linkFailed(const vorn::Exception& failure);

    static vorn::Logger logger;

    vorn::Pointer<vorn::Port> port;
    vorn::Pointer<ConfigHsi88> config;
    std::atomic<bool> active;
    // Read by the description without the command lock.
    std::string version;
    vorn::Mutex versionLock;
    vorn::Pointer<char> lineBuffer;
    // What the last read brought, of which the bytes from receivedAt on are not yet in a line.
    vorn::Pointer<char> received;
    uint32_t receivedLength;
    uint32_t receivedAt;
    vorn::Pointer<std::atomic<bool>> contactStates;
    vorn::Pointer<vorn::Thread> readerThread;
    vorn::Pointer<vorn::Event> stopSignal;
    bool pacedWrites;
    // Module counts of the running start, each at most 255.
    std::atomic<uint32_t> modulesLeft;
    std::atomic<uint32_t> modulesMiddle;
    std::atomic<uint32_t> modulesRight;
    // Set by a stop before it wakes the reader; the reader looks at it before every read.
    std::atomic<bool> stopping;
    // Queries read the contact states and a stop releases them under this lock.
    vorn::Mutex stateLock;
    // Held by a start and a stop for their whole run, so that the frame's stop and a client's Restart
    // never work on the port and the reader at once. Taken after the command lock, before stateLock.
    vorn::Mutex runLock;
};
