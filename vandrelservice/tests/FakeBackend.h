#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "vandrelservice/VandrelBackend.h"

// A scripted back end: reads and line events complete with what the test queues, control requests
// answer as scripted, any operation can fail, and every write is kept. Counts finished walks (a reader
// comes back for more only after its listeners are done) so that tests wait on conditions, never on
// time.
class FakeBackend : public VandrelBackend {
public:
    FakeBackend();
    ~FakeBackend() override;

    // A read completes with these bytes ("" is a read of 0 bytes), telling of eventsBefore line events
    // before them.
    void pushData(const std::string& bytes, uint64_t eventsBefore = 0);
    // A line-event request completes with these bytes ("" is a completion without output).
    void pushEvent(const std::string& bytes);
    void pushMask(uint32_t mask);
    // A line event after bytesBefore bytes of the stream.
    void pushMask(uint32_t mask, uint64_t bytesBefore);
    void setReply(uint32_t code, const std::string& bytes);

    void failOpen(bool fail);
    void failRead(bool fail);
    void failWrite(bool fail);
    // Writes wait until the back end is closed, then fail, as for a program that never reads.
    void holdWrites(bool hold);
    // A failing request first waits until both readers wait, so that it comes while they run.
    void failCode(uint32_t code);

    // Each write as it came, and every byte in the order it arrived (writes that overlapped would mix).
    std::vector<std::string> getWrites();
    // The line events before the bytes each write answered.
    std::vector<uint64_t> getWriteEvents();
    std::string getStream();

    // Wait for a condition; false after the safety time-out.
    bool waitForDataWalks(int count);
    bool waitForEventWalks(int count);
    bool waitUntilReadersWait();
    bool waitForWrites(size_t count);
    bool waitForHeldWrite();
    // Until count reads have completed with bytes (their walks may be under way).
    bool waitForDataReturned(int count);
    // Until count line-event requests have completed (their walks may be under way).
    bool waitForEventsReturned(int count);

    int getReadCalls();
    int getEventCalls();
    int getCallsInside();
    int getCloseCalls();
    int getWriteCalls();

    void open() override;
    void close() override;
    uint32_t read(char* buffer, uint32_t length, uint64_t& eventsBefore) override;
    void write(const char* data, uint32_t length, uint64_t eventsBefore) override;
    std::string ioControl(uint32_t code, const std::string& input, uint32_t outputSize) override;

private:
    template <class Predicate> bool waitFor(Predicate predicate);
    [[noreturn]] void fail(int error);

    std::mutex mutex;
    std::condition_variable changed;
    struct Chunk {
        std::string bytes;
        uint64_t eventsBefore;
    };
    std::deque<Chunk> data;
    std::deque<std::string> events;
    std::map<uint32_t, std::string> replies;
    std::set<uint32_t> failingCodes;
    bool openFails;
    bool readFails;
    bool writeFails;
    bool writesHeld;
    bool closed;

    int readCalls;
    int eventCalls;
    int dataReturned;
    int eventsReturned;
    int dataWalks;
    int eventWalks;
    bool dataInside;
    bool eventInside;
    int callsInside;
    int closeCalls;
    int writeCalls;
    int writesWaiting;

    std::mutex streamMutex;
    std::vector<std::string> writes;
    std::vector<uint64_t> writeEvents;
    std::string stream;
};
