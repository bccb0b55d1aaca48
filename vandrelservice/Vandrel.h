#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "vandrelservice/VandrelBackend.h"
#include "vandrelservice/VandrelListener.h"
#include "vorn/core/Pointer.h"
#include "vorn/log/Logger.h"
#include "vorn/thread/ListenerManager.h"
#include "vorn/thread/Mutex.h"
#include "vorn/thread/Thread.h"

// The link to the virtual serial port: a data reader and an event reader, both at the highest priority,
// hand the control program's bytes and the line events to the listeners (the emulator); answers go back
// through write. Opens on construction and closes on destruction, writing messages 10 and 11.
//
// The back end tells where in its stream each chunk and each line event came (VandrelBackend), and the
// two readers keep that order exactly: a chunk is handed on only after every line event before it, a
// line event only after every byte before it. So a program's closing comes after its last command and
// before the next program's opening and first byte. An answer goes to the program whose bytes the data
// reader is handing on.
class Vandrel : public vorn::ListenerManager<VandrelListener> {
public:
    static constexpr uint32_t bufferSize = 128;

    // The virtual serial port (a pseudo-terminal) of the installation whose programs lie in
    // programDirectory.
    explicit Vandrel(const std::string& programDirectory);
    // Any back end (tests).
    explicit Vandrel(vorn::Pointer<VandrelBackend> lineBackend);
    virtual ~Vandrel();

    // Called by the constructors: opens the back end, starts both readers, asks for the version and the
    // port's name and writes message 10. A failure leaves nothing running and nothing open.
    void open();
    // Called by the destructor; never from a listener. Wakes and joins both readers, closes the back end
    // and writes message 11 when the link was open.
    void close();
    // The start of a stop, never from a listener: ends the traffic with the control program at once,
    // whatever it does. The back end is closed, which wakes both readers and an answer that waits for
    // room; a delivery under way drops the rest of its bytes (isClosing), and answers from now on are
    // dropped. Message 11 is left to close().
    void stop();

    // Sends the first length bytes of data, whole, one writer at a time; nothing once the link closes.
    void write(vorn::Pointer<char> data, unsigned int length);

    // One step of each reader: a failure of the back end leaves as an exception; what a listener throws
    // is reported and does not end the reader.
    void readData();
    void readEvent();

    // The reply text up to its first zero byte, within the at most 128 bytes returned.
    std::string getVersionInfo();
    std::string getComPort();
    // 0 when the back end returns no bytes.
    int getNumberOfConnectedClients();
    void sendBreak(bool on);
    void setCtsManuellOff(bool off);

    // Whether stop or close has begun: a reader that fails from then on ends quietly, and a listener
    // that is handed bytes drops those still to come.
    bool isClosing() const { return closing; }
    // A reader has ended: the other waits for nothing of it any more.
    void eventReaderEnded();
    void dataReaderEnded();

private:
    std::string requestText(uint32_t code);
    void sendFlag(uint32_t code, bool flag);
    // Every exception of one delivery is caught here: a listener must not make the port deaf.
    template <class Call> void deliver(const char* what, Call call);
    // Wakes both readers through the back end and joins them.
    void stopReaders();
    // Until the line events before the bytes just read have been delivered (or no more will be).
    void awaitEvents(uint64_t events);
    // Until the bytes before the line event just read have been delivered (or no more will be).
    void awaitBytes(uint64_t bytes);

    static vorn::Logger logger;

    vorn::Pointer<VandrelBackend> backend;
    vorn::Pointer<vorn::Thread> dataReaderThread;
    vorn::Pointer<vorn::Thread> eventReaderThread;
    // Every read fills it and every notifyData points into it.
    char dataBuffer[bufferSize];
    vorn::Mutex writeMutex;
    std::atomic<bool> closing;
    // From message 10 to message 11.
    bool connected;
    // What each reader has delivered, and whether it has ended.
    std::mutex orderMutex;
    std::condition_variable delivered;
    uint64_t eventsDelivered;
    uint64_t bytesDelivered;
    bool eventsEnded;
    bool dataEnded;
    // The line events before the chunk the data reader hands on: the answers are for its program.
    std::atomic<uint64_t> answering;
};
