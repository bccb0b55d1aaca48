#pragma once

// An Intellibox emulation on the emulator rig, with a break clock that the test sets and whose timer
// run the test fires, so that breaks of any length take no time.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "EmulatorRig.h"
#include "vandrelservice/EmulatorIB.h"
#include "vandrelservice/VandrelException.h"
#include "vandrelservice/VandrelNls.h"

namespace emu {

// The clock's state, shared by the test and the emulator that owns the clock.
struct FakeTime {
    std::mutex mutex;
    uint32_t now = 4294960000u;   // near the wrap of the 32-bit milliseconds
    Pointer<vorn::Runnable> job;  // scheduled and not stopped
    Pointer<vorn::Runnable> last; // the last one started, even when stopped since
    uint32_t delay = 0;
};

class FakeBreakClock : public BreakClock {
public:
    explicit FakeBreakClock(std::shared_ptr<FakeTime> shared) : time(std::move(shared)) {}
    uint32_t now() override {
        std::lock_guard<std::mutex> lock(time->mutex);
        return time->now;
    }
    void start(Pointer<vorn::Runnable> job, uint32_t delay) override {
        std::lock_guard<std::mutex> lock(time->mutex);
        time->job = job;
        time->last = job;
        time->delay = delay;
    }
    void stop() override {
        std::lock_guard<std::mutex> lock(time->mutex);
        time->job.setNull();
    }

private:
    std::shared_ptr<FakeTime> time;
};

// A layout whose reads of the module named fail, as a request to the service that fails would, and
// that calls afterHeldRead (when set) on the data reader once a report has read a module.
class FailingReadLayout : public ClientLayout {
public:
    using ClientLayout::ClientLayout;
    int failingModule = -1;
    std::function<void(unsigned char module)> afterHeldRead;
    void readModules(unsigned char first, unsigned char count, bool sinceLastRead,
                     std::vector<unsigned int>& words) override {
        if (first == failingModule) throw VandrelException(VandrelNls::NO_FG_FEEDBACK);
        ClientLayout::readModules(first, count, sinceLastRead, words);
    }
    void readModulesHeld(unsigned char first, unsigned char count, std::vector<unsigned int>& held,
                         std::vector<unsigned int>& present) override {
        if (first == failingModule) throw VandrelException(VandrelNls::NO_FG_FEEDBACK);
        ClientLayout::readModulesHeld(first, count, held, present);
        if (afterHeldRead) afterHeldRead(first);
    }
};

// Power, Control, Switch and Feedback on system 1.
const std::string allGroups = "<FunctionGroup Type=\"Power\"><SystemId>1</SystemId></FunctionGroup>"
                              "<FunctionGroup Type=\"Control\"><SystemId>1</SystemId></FunctionGroup>"
                              "<FunctionGroup Type=\"Switch\"><SystemId>1</SystemId></FunctionGroup>"
                              "<FunctionGroup Type=\"Feedback\"><SystemId>1</SystemId></FunctionGroup>";

// The station with other feedback busses.
inline FakeZelServer::FakeSystem stationWith(std::vector<std::pair<std::string, uint32_t>> busses) {
    FakeZelServer::FakeSystem system = station(1);
    system.groups.back().busses.clear();
    for (const auto& bus : busses)
        system.groups.back().busses.push_back({bus.first, bus.second});
    return system;
}

struct IBRig : EmulatorRig {
    explicit IBRig(const std::string& groups = allGroups,
                   std::vector<FakeZelServer::FakeSystem> systems = {station(1)}, bool attachNow = true)
        : EmulatorRig(std::move(systems)), time(std::make_shared<FakeTime>()) {
        configure(groups);
        if (attachNow) start();
    }
    ~IBRig() {
        ib.setNull();
        failing.setNull();
    }

    // Makes the emulation (on a layout whose reads can be made to fail) and attaches it.
    void start() {
        failing = vorn::DynamicPointer<FailingReadLayout>(new FailingReadLayout(config, client.service));
        ib = vorn::DynamicPointer<EmulatorIB>(
            new EmulatorIB(failing, link, std::unique_ptr<BreakClock>(new FakeBreakClock(time))));
        emulator = ib;
        ib->attach();
        sent();
    }

    void advance(uint32_t ms) {
        std::lock_guard<std::mutex> lock(time->mutex);
        time->now += ms;
    }
    bool pending() {
        std::lock_guard<std::mutex> lock(time->mutex);
        return !time->job.isNull();
    }
    // The timer run, as the timer thread makes it: the scheduled job, or with stale the last one started
    // even when it was stopped (a run that was under way when the stop came).
    void fire(bool stale = false) {
        Pointer<vorn::Runnable> job;
        {
            std::lock_guard<std::mutex> lock(time->mutex);
            job = stale ? time->last : time->job;
            time->job.setNull();
        }
        if (!job.isNull()) job->run();
    }

    // An event of system 1, returned once the client has handled it.
    void event(const std::string& content) {
        fake.send(FakeZelServer::event(1, content));
        mark();
    }

    std::shared_ptr<FakeTime> time;
    Pointer<EmulatorIB> ib;
    Pointer<FailingReadLayout> failing;
};

// The bytes written to the port since the last look, as text.
inline std::string written(IBRig& rig) {
    const std::string hex = rig.answer();
    std::string text;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 3)
        text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return text;
}

// Sends the line with its carriage return, after the escape character unless escape is 0, and
// returns what was written for it.
inline std::string say(IBRig& rig, const std::string& line, char escape = 'X') {
    std::vector<int> bytes;
    if (escape != 0) bytes.push_back(escape);
    for (char c : line)
        bytes.push_back(static_cast<unsigned char>(c));
    bytes.push_back('\r');
    rig.bytes(bytes);
    return written(rig);
}

// An answer as written: its text, the carriage return and the prompt.
inline std::string framed(const std::string& text) {
    return text + "\r]";
}

// A text line, the answer's text and the requests it makes.
struct TextLine {
    std::string line;
    std::string text;
    Lines requests;
};

inline void playLines(IBRig& rig, const std::vector<TextLine>& lines) {
    for (const TextLine& line : lines) {
        SCOPED_TRACE(line.line);
        EXPECT_EQ(framed(line.text), say(rig, line.line));
        EXPECT_EQ(line.requests, rig.sent());
    }
}

} // namespace emu
