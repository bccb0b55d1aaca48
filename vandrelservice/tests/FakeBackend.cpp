#include "FakeBackend.h"

#include <cerrno>
#include <chrono>
#include <thread>

#include "vorn/core/Exception.h"
#include "vorn/core/VornNls.h"

namespace {

// Only a safety net: every wait ends on its condition long before.
constexpr auto SAFETY = std::chrono::seconds(30);

} // namespace

FakeBackend::FakeBackend()
    : openFails(false), readFails(false), writeFails(false), writesHeld(false), closed(false), readCalls(0),
      eventCalls(0), dataReturned(0), eventsReturned(0), dataWalks(0), eventWalks(0), dataInside(false),
      eventInside(false), callsInside(0), closeCalls(0), writeCalls(0), writesWaiting(0) {}

FakeBackend::~FakeBackend() = default;

void FakeBackend::pushData(const std::string& bytes, uint64_t eventsBefore) {
    std::lock_guard<std::mutex> lock(mutex);
    data.push_back(Chunk{bytes, eventsBefore});
    changed.notify_all();
}

void FakeBackend::pushEvent(const std::string& bytes) {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(bytes);
    changed.notify_all();
}

namespace {

std::string littleEndian(uint64_t value, int size) {
    std::string bytes;
    for (int i = 0; i < size; ++i) {
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    return bytes;
}

} // namespace

void FakeBackend::pushMask(uint32_t mask) {
    pushEvent(littleEndian(mask, 4));
}

void FakeBackend::pushMask(uint32_t mask, uint64_t bytesBefore) {
    pushEvent(littleEndian(mask, 4) + littleEndian(bytesBefore, 8));
}

void FakeBackend::setReply(uint32_t code, const std::string& bytes) {
    std::lock_guard<std::mutex> lock(mutex);
    replies[code] = bytes;
}

void FakeBackend::failOpen(bool fail) {
    std::lock_guard<std::mutex> lock(mutex);
    openFails = fail;
}

void FakeBackend::failRead(bool fail) {
    std::lock_guard<std::mutex> lock(mutex);
    readFails = fail;
    changed.notify_all();
}

void FakeBackend::failWrite(bool fail) {
    std::lock_guard<std::mutex> lock(mutex);
    writeFails = fail;
}

void FakeBackend::holdWrites(bool hold) {
    std::lock_guard<std::mutex> lock(mutex);
    writesHeld = hold;
    changed.notify_all();
}

void FakeBackend::failCode(uint32_t code) {
    std::lock_guard<std::mutex> lock(mutex);
    failingCodes.insert(code);
}

std::vector<std::string> FakeBackend::getWrites() {
    std::lock_guard<std::mutex> lock(streamMutex);
    return writes;
}

std::vector<uint64_t> FakeBackend::getWriteEvents() {
    std::lock_guard<std::mutex> lock(streamMutex);
    return writeEvents;
}

std::string FakeBackend::getStream() {
    std::lock_guard<std::mutex> lock(streamMutex);
    return stream;
}

template <class Predicate> bool FakeBackend::waitFor(Predicate predicate) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, SAFETY, predicate);
}

bool FakeBackend::waitForDataWalks(int count) {
    return waitFor([&] { return dataWalks >= count; });
}

bool FakeBackend::waitForEventWalks(int count) {
    return waitFor([&] { return eventWalks >= count; });
}

bool FakeBackend::waitUntilReadersWait() {
    return waitFor([&] { return dataInside && eventInside; });
}

bool FakeBackend::waitForWrites(size_t count) {
    return waitFor([&] {
        std::lock_guard<std::mutex> lock(streamMutex);
        return writes.size() >= count;
    });
}

bool FakeBackend::waitForDataReturned(int count) {
    return waitFor([&] { return dataReturned >= count; });
}

bool FakeBackend::waitForEventsReturned(int count) {
    return waitFor([&] { return eventsReturned >= count; });
}

bool FakeBackend::waitForHeldWrite() {
    return waitFor([&] { return writesWaiting > 0; });
}

int FakeBackend::getWriteCalls() {
    std::lock_guard<std::mutex> lock(mutex);
    return writeCalls;
}

int FakeBackend::getReadCalls() {
    std::lock_guard<std::mutex> lock(mutex);
    return readCalls;
}

int FakeBackend::getEventCalls() {
    std::lock_guard<std::mutex> lock(mutex);
    return eventCalls;
}

int FakeBackend::getCallsInside() {
    std::lock_guard<std::mutex> lock(mutex);
    return callsInside;
}

int FakeBackend::getCloseCalls() {
    std::lock_guard<std::mutex> lock(mutex);
    return closeCalls;
}

void FakeBackend::fail(int error) {
    throw vorn::NativeException(vorn::VornNls::msg(19), static_cast<uint32_t>(error));
}

void FakeBackend::open() {
    std::lock_guard<std::mutex> lock(mutex);
    if (openFails) {
        fail(ENOENT);
    }
    closed = false;
}

void FakeBackend::close() {
    std::lock_guard<std::mutex> lock(mutex);
    ++closeCalls;
    closed = true;
    changed.notify_all();
}

uint32_t FakeBackend::read(char* buffer, uint32_t length, uint64_t& eventsBefore) {
    std::unique_lock<std::mutex> lock(mutex);
    ++readCalls;
    // The reader asks again only after every listener had the last chunk.
    dataWalks = dataReturned;
    ++callsInside;
    dataInside = true;
    changed.notify_all();
    changed.wait(lock, [&] { return closed || readFails || !data.empty(); });
    --callsInside;
    dataInside = false;
    changed.notify_all();
    if (closed) {
        fail(ECANCELED);
    }
    if (readFails) {
        fail(EIO);
    }
    Chunk chunk = data.front();
    data.pop_front();
    if (chunk.bytes.size() > length) {
        data.push_front(Chunk{chunk.bytes.substr(length), chunk.eventsBefore});
        chunk.bytes.resize(length);
    }
    chunk.bytes.copy(buffer, chunk.bytes.size());
    eventsBefore = chunk.eventsBefore;
    ++dataReturned;
    changed.notify_all();
    return static_cast<uint32_t>(chunk.bytes.size());
}

void FakeBackend::write(const char* bytes, uint32_t length, uint64_t eventsBefore) {
    {
        std::unique_lock<std::mutex> lock(mutex);
        ++writeCalls;
        ++writesWaiting;
        changed.notify_all();
        changed.wait(lock, [&] { return closed || !writesHeld; });
        --writesWaiting;
        if (closed) {
            fail(ECANCELED);
        }
        if (writeFails) {
            fail(ETIMEDOUT);
        }
    }
    // Byte by byte with a chance for others in between: writers that were not kept apart would mix.
    for (uint32_t i = 0; i < length; ++i) {
        {
            std::lock_guard<std::mutex> lock(streamMutex);
            stream += bytes[i];
        }
        std::this_thread::yield();
    }
    {
        std::lock_guard<std::mutex> lock(streamMutex);
        writes.emplace_back(bytes, length);
        writeEvents.push_back(eventsBefore);
    }
    std::lock_guard<std::mutex> lock(mutex);
    changed.notify_all();
}

std::string FakeBackend::ioControl(uint32_t code, const std::string&, uint32_t outputSize) {
    std::unique_lock<std::mutex> lock(mutex);
    if (code == LINE_EVENT) {
        ++eventCalls;
        eventWalks = eventsReturned;
        ++callsInside;
        eventInside = true;
        changed.notify_all();
        changed.wait(lock, [&] { return closed || failingCodes.count(code) != 0 || !events.empty(); });
        --callsInside;
        eventInside = false;
        changed.notify_all();
        if (closed) {
            fail(ECANCELED);
        }
        if (failingCodes.count(code) != 0) {
            fail(EIO);
        }
        std::string reply = events.front();
        events.pop_front();
        ++eventsReturned;
        changed.notify_all();
        return reply.substr(0, outputSize);
    }
    if (closed) {
        fail(ECANCELED);
    }
    if (failingCodes.count(code) != 0) {
        changed.wait_for(lock, SAFETY, [&] { return dataInside && eventInside; });
        fail(EIO);
    }
    return replies[code].substr(0, outputSize);
}
