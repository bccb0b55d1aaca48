#pragma once

// What the listeners of a power group and of a programming group hear, one text per call with the
// thread it came on, in one order, for the tests of the programming track.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vorn/core/Pointer.h"
#include "zel_client/model/FunctionGroupPowerListener.h"
#include "zel_client/model/FunctionGroupProgramListener.h"
#include "zel_client/model/ProgramMode.h"
#include "zel_client/tests/doubles/ClientHandle.h"

namespace rig {

class ProgramCallLog : public zel_client::FunctionGroupPowerListener,
                       public zel_client::FunctionGroupProgramListener {
public:
    struct Call {
        std::string text;
        std::thread::id thread;
        // The mode object a mode change handed over; null for the other calls.
        vorn::Pointer<zel_client::ProgramMode> mode;
    };

    // A mode as "track protocol address mode".
    static std::string describe(vorn::Pointer<zel_client::ProgramMode> mode) {
        return std::to_string(mode->getTrackId()) + " " + mode->getProtocolId() + " " +
               std::to_string(mode->getAddress()) + " " + std::to_string(mode->getMode());
    }

    void notifyPowerChanged(bool on) override { record(std::string("power ") + (on ? "1" : "0")); }
    void notifyShortCircuit(bool on) override { record(std::string("short ") + (on ? "1" : "0")); }
    void notifyProgramShortCircuit(bool on) override {
        record(std::string("program short ") + (on ? "1" : "0"));
    }
    void notifyProgramModeChanged(vorn::Pointer<zel_client::ProgramMode> mode) override {
        record("mode " + describe(mode), mode);
    }
    void notifyFinderProgress(uint32_t uid) override { record("progress " + std::to_string(uid)); }

    // Waits until a call of that text has come count times; false after the safety time-out.
    bool awaitCall(const std::string& text, std::size_t count = 1) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, patience, [&] {
            std::size_t found = 0;
            for (const Call& call : calls)
                found += call.text == text ? 1 : 0;
            return found >= count;
        });
    }

    Lines texts() {
        std::lock_guard<std::mutex> lock(mutex);
        Lines found;
        for (const Call& call : calls)
            found.push_back(call.text);
        return found;
    }

    // Each call as "text @thread", the thread named by the handle.
    Lines withThreads(ClientHandle& handle) {
        Lines found;
        for (const Call& call : all())
            found.push_back(call.text + " @" + handle.threadOf(call.thread));
        return found;
    }

    std::vector<Call> all() {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }

private:
    void record(std::string text,
                vorn::Pointer<zel_client::ProgramMode> mode = vorn::Pointer<zel_client::ProgramMode>()) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            calls.push_back(Call{std::move(text), std::this_thread::get_id(), mode});
        }
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Call> calls;
};

} // namespace rig
