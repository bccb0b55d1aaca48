#pragma once

// A layout in memory for the tables of bytes of the codecs and for the fuzz target: no port, no socket,
// no service. Every call that would reach the service is noted as a short text ("loco 3 speed 7",
// "turnout 5 port 0 on 5000", "power 1"), a setter only when its value changes, as the client library
// does; the calls a test names fail. The Intellibox (or the 6050/6051 interface) runs on it with the
// real framer, codecs and commands, and its answers are the writes it made.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "vandrelservice/VandrelException.h"
#include "vandrelservice/VandrelNls.h"
#include "vandrelservice/codec/LineFramer.h"
#include "vandrelservice/codec/P50Codec.h"
#include "vandrelservice/commands/CommandContext.h"
#include "vandrelservice/commands/IntelliboxCommands.h"
#include "vandrelservice/commands/P50Commands.h"
#include "vandrelservice/layout/EmulatedLayout.h"
#include "vandrelservice/layout/InterfaceState.h"
#include "vorn/core/Exception.h"

namespace emu {

class MemoryLayout : public EmulatedLayout {
public:
    struct Loco {
        std::string protocol = "M2";
        uint32_t maxStep = 14;
        uint32_t functions = 5;
        uint32_t step = 0;
        EmulatedLoco::Direction direction = EmulatedLoco::NO_DIRECTION;
        bool emergencyStop = false;
        bool toggleImpulse = false;
        uint32_t function[32] = {};
    };
    struct Turnout {
        std::string protocol = "M";
        bool known = false;
        uint32_t port = 0;
        uint32_t state = 0;
    };

    // Groups that are bound.
    bool control = true;
    bool switching = true;
    bool power = true;
    bool powerOn = true;
    bool halt = false;
    // Locomotives 1 to 16383 and turnouts 1 to 2048 exist from their first lookup, with the defaults.
    std::map<uint32_t, Loco> locos;
    std::map<uint32_t, Turnout> turnouts;
    // The words of modules, by module from 0; the others read 0.
    std::map<unsigned int, unsigned int> modules;
    // Contacts that were occupied since the last read, by module: a read since the last read adds them
    // to the word and forgets them.
    std::map<unsigned int, unsigned int> held;
    std::string versionText = "ZelService";
    uint32_t versionNumber = 213;
    // The calls, in order, and those that fail (with the text "refused").
    std::vector<std::string> calls;
    std::set<std::string> failing;

    vorn::Pointer<EmulatedLoco> findLoco(uint32_t address) override {
        if (!control) throw VandrelException(VandrelNls::NO_FG_CONTROL);
        if (address == 0 || address > 16383) throw VandrelException(VandrelNls::ADDRESS_INVALID);
        call("find loco " + std::to_string(address));
        return vorn::DynamicPointer<EmulatedLoco>(new MemoryLoco(*this, address, locos[address]));
    }
    std::string describeLocoProtocol(uint32_t address) override {
        if (!control) throw VandrelException(VandrelNls::NO_FG_CONTROL);
        if (address == 0 || address > 16383) throw VandrelException(VandrelNls::ADDRESS_INVALID);
        return "protocol " + locos[address].protocol;
    }
    void stopAllLocos() override {
        if (control) call("stop all locos");
    }
    vorn::Pointer<EmulatedTurnout> findTurnout(uint32_t address) override {
        checkTurnoutAddress(address);
        call("find turnout " + std::to_string(address));
        return vorn::DynamicPointer<EmulatedTurnout>(new MemoryTurnout(*this, address, turnouts[address]));
    }
    void checkTurnoutAddress(uint32_t address) override {
        if (!switching) throw VandrelException(VandrelNls::NO_FG_SWITCH);
        if (address == 0 || address > 2048) throw VandrelException(VandrelNls::ADDRESS_INVALID);
    }
    void readModules(unsigned char first, unsigned char count, bool sinceLastRead,
                     std::vector<unsigned int>& words) override {
        words.assign(count, 0);
        for (unsigned int i = 0; i < count; ++i) {
            call(std::string(sinceLastRead ? "read" : "read present") + " module " +
                 std::to_string(first + i));
            words[i] = present(first + i);
            if (sinceLastRead) {
                words[i] |= held[first + i];
                held.erase(first + i);
            }
        }
    }
    void readModulesHeld(unsigned char first, unsigned char count, std::vector<unsigned int>& words,
                         std::vector<unsigned int>& presentWords) override {
        readModules(first, count, true, words);
        presentWords.assign(count, 0);
        for (unsigned int i = 0; i < count; ++i)
            presentWords[i] = present(first + i);
    }
    bool hasPower() override { return power; }
    bool isTrackPower() override {
        call("ask power");
        return powerOn;
    }
    bool isTrackPowerOn() override {
        try {
            return isTrackPower();
        } catch (const vorn::Exception&) {
            return false;
        }
    }
    void switchTrackPower(bool on) override {
        if (on == powerOn) return;
        call(std::string("power ") + (on ? "1" : "0"));
        powerOn = on;
    }
    bool isHaltModus() override { return control && halt; }
    void setHaltModus(bool on) override {
        if (!control || halt == on) return;
        call(std::string("halt ") + (on ? "1" : "0"));
        halt = on;
        haltChanged = true;
    }
    bool isHaltModusChanged() override {
        const bool changed = haltChanged;
        haltChanged = false;
        return changed;
    }
    void restartAllSystems() override { call("restart"); }
    void queryVersion(std::string& text, uint32_t& number) override {
        call("version");
        text = versionText;
        number = versionNumber;
    }

    // The calls since the last look.
    std::vector<std::string> takeCalls() {
        std::vector<std::string> taken;
        taken.swap(calls);
        return taken;
    }

private:
    unsigned int present(unsigned int module) const {
        auto found = modules.find(module);
        return found == modules.end() ? 0 : found->second;
    }
    void call(const std::string& description) {
        calls.push_back(description);
        if (failing.count(description) != 0) throw vorn::Exception("refused");
    }

    class MemoryLoco : public EmulatedLoco {
    public:
        MemoryLoco(MemoryLayout& owner, uint32_t number, Loco& state)
            : layout(owner), address(number), loco(state) {}
        uint32_t getAddress() override { return address; }
        std::string getProtocolId() override { return loco.protocol; }
        uint32_t getMaxSpeedStep() override { return loco.maxStep; }
        uint32_t getMaxFunctions() override { return loco.functions; }
        uint32_t getSpeedStep() override { return loco.step; }
        Direction getDirection() override { return loco.direction; }
        bool isEmergencyStop() override { return loco.emergencyStop; }
        bool isToggleImpulse() override { return loco.toggleImpulse; }
        uint32_t getFunction(uint32_t number) override {
            if (number >= loco.functions) throw vorn::Exception("no such function");
            return loco.function[number];
        }
        void setSpeedStep(uint32_t step) override {
            if (layout.halt || step == loco.step) return;
            if (step > loco.maxStep) throw vorn::Exception("speed too high");
            set("speed " + std::to_string(step));
            loco.step = step;
        }
        void setDirection(Direction direction) override {
            if (direction == loco.direction) return;
            set(std::string("direction ") + (direction == FORWARDS ? "forwards" : "rearwards"));
            loco.direction = direction;
        }
        void setToggleImpulse(bool on) override {
            if (on == loco.toggleImpulse) return;
            set(std::string("toggle ") + (on ? "1" : "0"));
            loco.toggleImpulse = on;
        }
        void setEmergencyStop(bool on) override {
            if (on == loco.emergencyStop) return;
            set(std::string("emergency stop ") + (on ? "1" : "0"));
            loco.emergencyStop = on;
        }
        void setFunction(uint32_t number, uint32_t value) override {
            if (getFunction(number) == value) return;
            set("function " + std::to_string(number) + " " + std::to_string(value));
            loco.function[number] = value;
        }

    private:
        void set(const std::string& what) { layout.call("loco " + std::to_string(address) + " " + what); }

        MemoryLayout& layout;
        uint32_t address;
        Loco& loco;
    };

    class MemoryTurnout : public EmulatedTurnout {
    public:
        MemoryTurnout(MemoryLayout& owner, uint32_t number, Turnout& state)
            : layout(owner), address(number), turnout(state) {}
        uint32_t getAddress() override { return address; }
        std::string getProtocolId() override { return turnout.protocol; }
        bool getLastPort(uint32_t& port) override {
            port = turnout.port;
            return turnout.known;
        }
        uint32_t getPortState() override { return turnout.state; }
        void setPort(uint32_t port, uint32_t state, uint32_t timeout) override {
            layout.call("turnout " + std::to_string(address) + " port " + std::to_string(port) +
                        (state != 0 ? " on " : " off ") + std::to_string(timeout));
            turnout.known = true;
            turnout.port = port;
            turnout.state = state;
        }

    private:
        MemoryLayout& layout;
        uint32_t address;
        Turnout& turnout;
    };

    bool haltChanged = false;
};

// The Intellibox and the 6050/6051 interface on a MemoryLayout: bytes in, the writes of the answers out.
struct MemoryInterface {
    MemoryInterface()
        : context(layout, state, [this](const std::string& bytes) { writes.push_back(bytes); }), p50(context),
          intellibox(context, framer, p50) {
        state.initOptions();
    }

    // The bytes through the Intellibox's framer, or the 6050/6051 interface's codec.
    void intelliboxBytes(const std::vector<int>& bytes) {
        for (int byte : bytes)
            intellibox.receive(static_cast<uint8_t>(byte));
    }
    void p50Bytes(const std::vector<int>& bytes) {
        for (int byte : bytes) {
            P50Codec::Command command;
            if (p50Codec.decode(static_cast<uint8_t>(byte), command)) p50.run(command);
        }
    }

    // The bytes written since the last look, as hexadecimal pairs ("00 80 01"), and as text.
    std::string hex() {
        static const char digits[] = "0123456789ABCDEF";
        std::string text;
        for (const std::string& write : takeWrites())
            for (char c : write) {
                const unsigned char byte = static_cast<unsigned char>(c);
                if (!text.empty()) text += ' ';
                text += digits[byte >> 4];
                text += digits[byte & 0x0F];
            }
        return text;
    }
    std::string text() {
        std::string all;
        for (const std::string& write : takeWrites())
            all += write;
        return all;
    }
    std::vector<std::string> takeWrites() {
        std::vector<std::string> taken;
        taken.swap(writes);
        return taken;
    }

    MemoryLayout layout;
    InterfaceState state;
    std::vector<std::string> writes;
    CommandContext context;
    LineFramer framer;
    P50Codec p50Codec;
    P50Commands p50;
    IntelliboxCommands intellibox;
};

} // namespace emu
