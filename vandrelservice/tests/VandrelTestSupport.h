/*
 * Two helpers for service tests. ConsoleCapture swaps the process-wide catalogue and StdOut for
 * ones whose output lands in an in-memory line list, and clears both again on destruction.
 * Recorder is a listener that turns each callback into a text line under a mutex and signals a
 * condition variable. A test thread can then wait for a number of calls, or for a chosen chunk to
 * block the delivering thread until the test releases it. Both guard their lists with a mutex
 * because the callbacks arrive on the service's threads.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "service_frame/StdOut.h"
#include "vandrelservice/VandrelListener.h"
#include "vandrelservice/VandrelNls.h"
#include "vorn/core/Exception.h"
#include "vorn/log/LoggerWriter.h"

// The service's console for one test: an English catalogue and a StdOut whose lines are kept, as text
// or as the Message elements ZelSuite reads.
class ConsoleCapture {
public:
    // Sets the globals VandrelNls::pNls and StdOut::pStdOut unconditionally: a second capture
    // overwrites the first's, and either destructor clears them.
    explicit ConsoleCapture(bool xmlMessages = false) {
        writer = new Writer();
        // held is what StdOut receives; the raw writer pointer is kept to reach Writer's own lines
        // and mutex.
        held = vorn::DynamicPointer<vorn::LoggerWriter>(writer);
        VandrelNls::pNls = vorn::DynamicPointer<vorn::Nls>(new VandrelNls(vorn::LanguageCode("EN")));
        StdOut::pStdOut = vorn::DynamicPointer<StdOut>(new StdOut(xmlMessages, VandrelNls::pNls, held));
    }
    ~ConsoleCapture() {
        // Cleared in reverse of construction, StdOut first, since it was built with the catalogue.
        StdOut::pStdOut = nullptr;
        VandrelNls::pNls = nullptr;
    }
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    // Returns a copy made under the writer's mutex, so a test can read while service threads still
    // write.
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(writer->mutex);
        return writer->lines;
    }

private:
    struct Writer : vorn::LoggerWriter {
        // The level is ignored: every line is kept, whatever its level.
        void writeMsg(vorn::Logger::LogLevel, const std::string& line) override {
            std::lock_guard<std::mutex> lock(mutex);
            lines.push_back(line);
        }
        std::mutex mutex;
        std::vector<std::string> lines;
    };

    Writer* writer;
    vorn::Pointer<vorn::LoggerWriter> held;
};

// A listener that notes every call as a line ("data <bytes>", "break on", "opened", ...). It can throw
// on a chunk, or hold a chunk's delivery until released.
class Recorder : public VandrelListener {
public:
    void notifyData(vorn::Pointer<char> data, unsigned int length) override {
        // The line is noted before any hold or throw, so waitForCalls sees a held or failing chunk
        // too.
        std::string bytes(~data, length);
        {
            std::unique_lock<std::mutex> lock(mutex);
            noted.push_back("data " + bytes);
            changed.notify_all();
            // The delivering thread blocks here on the same condition until release(); released is
            // never reset, so after one release a later matching chunk is not held.
            if (!holdChunk.empty() && bytes == holdChunk) {
                held = true;
                changed.notify_all();
                changed.wait(lock, [this] { return released; });
            }
        }
        // Thrown after the lock is let go, so the exception leaves with the mutex free and the
        // call already noted.
        if (!throwChunk.empty() && bytes == throwChunk) {
            throw vorn::Exception("listener failed on purpose");
        }
    }
    void notifyEventBreak(bool on) override { note(on ? "break on" : "break off"); }
    void notifyEventClientOpened() override { note("opened"); }
    void notifyEventClientClosed() override { note("closed"); }

    // An empty string turns throwing or holding off, since both checks require a non-empty chunk.
    void throwOn(const std::string& chunk) { throwChunk = chunk; }
    void holdOn(const std::string& chunk) { holdChunk = chunk; }

    // Returns false if no held chunk arrives within 30 seconds.
    bool waitUntilHeld() {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), [this] { return held; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
    // Waits until at least count calls are noted; false after the safety time-out.
    bool waitForCalls(size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), [&] { return noted.size() >= count; });
    }

    std::vector<std::string> calls() {
        std::lock_guard<std::mutex> lock(mutex);
        return noted;
    }
    // Clears only the notes; held and released stay as they are. After clear, waitForCalls(2)
    // waits for two new calls.
    void clear() {
        std::lock_guard<std::mutex> lock(mutex);
        noted.clear();
    }

private:
    void note(const std::string& call) {
        std::lock_guard<std::mutex> lock(mutex);
        noted.push_back(call);
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> noted;
    std::string throwChunk;
    std::string holdChunk;
    bool held = false;
    bool released = false;
};
