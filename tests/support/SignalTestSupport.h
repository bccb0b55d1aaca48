#pragma once

// Doubles for the signal scheduler: a bus that records every request and plays the station's events, and
// a format whose packets name what they carry, so that a test reads the bit streams on the bus back.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "vorn/core/Exception.h"
#include "vorn/core/Pointer.h"
#include "vorn/text/BitArray.h"
#include "vorn/thread/Mutex.h"
#include "vorn/thread/Synchronizer.h"
#include "vorn/xml/XmlElement.h"
#include "vorn/xml/XmlParser.h"
#include "zelservice/catalogues/DecoderProtocol.h"
#include "zelservice/catalogues/LocoProtocol.h"
#include "zelservice/signal/BusInterface.h"
#include "zelservice/signal/DigitalFormat.h"
#include "zelservice/signal/Gad.h"
#include "zelservice/signal/Gld.h"
#include "zelservice/signal/SignalManager.h"
#include "zelservice/vocabulary/ConfigProtocols.h"

namespace signaltest {

typedef std::vector<uint8_t> Bytes;

inline std::string hex(const Bytes& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t byte : bytes) {
        if (!text.empty()) text += ' ';
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

const Bytes POWER_ON = {0x04, 0x02, 0x01, 0x00};
const Bytes POWER_OFF = {0x04, 0x02, 0x00, 0x00};

inline bool isBitStream(const Bytes& request) {
    return request.size() == 18 && request[0] == 18 && request[1] == 3;
}

// What a packet of the recording format carries.
enum Tag : uint8_t { LOCO = 1, REFRESH = 2, ACCESSORY = 3 };

struct Packet {
    uint32_t tag;
    uint32_t address;
    uint32_t value;
    bool operator==(const Packet& other) const {
        return tag == other.tag && address == other.address && value == other.value;
    }
    bool operator<(const Packet& other) const {
        if (tag != other.tag) return tag < other.tag;
        if (address != other.address) return address < other.address;
        return value < other.value;
    }
};

inline std::ostream& operator<<(std::ostream& out, const Packet& packet) {
    static const char* const names[] = {"?", "loco", "refresh", "accessory"};
    return out << (packet.tag < 4 ? names[packet.tag] : "?") << "(" << packet.address << ", " << packet.value
               << ")";
}

inline Packet loco(uint32_t address, uint32_t speed) {
    return Packet{LOCO, address, speed};
}
inline Packet refresh(uint32_t address, uint32_t speed) {
    return Packet{REFRESH, address, speed};
}
// The value tells the output and whether it goes off, so that a switch-on of output 0 carries 0.
inline Packet accessory(uint32_t address, uint32_t port = 0, bool on = true) {
    return Packet{ACCESSORY, address, 2 * port + (on ? 0 : 1)};
}

// 48 bits: the tag, the address and a value, each with its lowest bit first on the track.
inline vorn::BitArray encode(const Packet& packet) {
    vorn::BitArray bits(48);
    bits.setInt(packet.tag, 0, 8);
    bits.setInt(packet.address, 8, 16);
    bits.setInt(packet.value, 24, 24);
    return bits;
}

inline uint32_t field(const Bytes& request, uint32_t position, uint32_t width) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < width; ++i) {
        uint32_t bit = position + i;
        if ((request[4 + bit / 8] >> (7 - bit % 8)) & 1) value |= 1u << i;
    }
    return value;
}

inline Packet decode(const Bytes& request) {
    return Packet{field(request, 0, 8), field(request, 8, 16), field(request, 24, 24)};
}

// The station's side of the link: records every request and calls its listeners the way the link's reader
// thread does, with the listener set locked.
class RecordingBus : public BusInterface {
public:
    void init() override {}
    std::string getVersionInfo() override { return "Velmora 1.0"; }
    uint32_t getSerialNumber() override { return 66051; }

    void sendRequest(void* request) override {
        if (failing) throw vorn::Exception("request failed");
        const uint8_t* bytes = static_cast<const uint8_t*>(request);
        std::lock_guard<std::mutex> lock(requestMutex);
        requests.emplace_back(bytes, bytes + bytes[0]);
        journal.push_back("request " + hex(requests.back()));
    }

    void addListener(vorn::Pointer<BusListener> listener) override {
        vorn::Synchronizer lock(listenerMutex);
        listeners.insert(listener);
    }

    void removeListener(vorn::Pointer<BusListener> listener) override {
        if (onRemoveListener) onRemoveListener();
        vorn::Synchronizer lock(listenerMutex);
        listeners.erase(listener);
        std::lock_guard<std::mutex> journalLock(requestMutex);
        journal.push_back("removeListener");
    }

    // The station's "#" with its count byte.
    void bufferEmpty(unsigned char count) {
        vorn::Synchronizer lock(listenerMutex);
        for (const vorn::Pointer<BusListener>& listener : listeners) {
            listener->notifyBufferEmpty(count);
        }
    }

    void shortCircuit(bool on) {
        vorn::Synchronizer lock(listenerMutex);
        for (const vorn::Pointer<BusListener>& listener : listeners) {
            listener->notifyShortCircuit(on);
        }
    }

    size_t listenerCount() {
        vorn::Synchronizer lock(listenerMutex);
        return listeners.size();
    }

    // The requests since the last call.
    std::vector<Bytes> take() {
        std::lock_guard<std::mutex> lock(requestMutex);
        std::vector<Bytes> taken;
        taken.swap(requests);
        return taken;
    }

    // The bit streams since the last call, read back as packets of the recording format.
    std::vector<Packet> takePackets() {
        std::vector<Packet> packets;
        for (const Bytes& request : take()) {
            if (isBitStream(request)) packets.push_back(decode(request));
        }
        return packets;
    }

    std::vector<std::string> getJournal() {
        std::lock_guard<std::mutex> lock(requestMutex);
        return journal;
    }

    // Runs when a listener leaves, before the set changes.
    std::function<void()> onRemoveListener;
    // Every request throws, as a failing link does.
    std::atomic<bool> failing{false};

private:
    std::mutex requestMutex;
    std::vector<Bytes> requests;
    std::vector<std::string> journal;
    vorn::Mutex listenerMutex;
    std::set<vorn::Pointer<BusListener>> listeners;
};

// What the recording formats of one manager were asked.
struct FormatRecord {
    std::mutex mutex;
    std::vector<ProtocolType> made;
    std::vector<std::string> calls;
    // Runs on every refresh step, on the thread that asks for it.
    std::function<void(SignalManager&)> onRefresh;
    // Runs inside writeCvRegister: a programming wait.
    std::function<void()> onWriteCvRegister;
    // Runs at the end of startProgramMode, after the base's power-off and cleared cycle.
    std::function<void()> onStartProgramMode;

    void add(const std::string& call) {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(call);
    }
    std::vector<std::string> getCalls() {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
};

// One packet per state, per refresh step and per accessory command; the programming operations are
// recorded and then keep the base's behaviour.
class RecordingFormat : public DigitalFormat {
public:
    RecordingFormat(SignalManager& owner, std::shared_ptr<FormatRecord> calls)
        : DigitalFormat(owner), record(calls) {}

    vorn::Pointer<FifoElement> createFiFoElements(Gld& state, vorn::Pointer<Gld> previous,
                                                  unsigned char& count) override {
        std::ostringstream call;
        call << "state " << state.getAddress() << " " << state.getSpeed() << " previous ";
        if (previous.isNull()) {
            call << "none";
        } else {
            call << previous->getAddress() << " " << previous->getSpeed();
        }
        record->add(call.str());
        return one(createFiFoElement(state, encode(loco(state.getAddress(), state.getSpeed()))), count);
    }

    vorn::Pointer<FifoElement> createFiFoElements(Gad& command, unsigned char& count) override {
        return one(createFiFoElement(command, encode(accessory(command.getAddress(), command.getPort(),
                                                               command.getAction() != 0))),
                   count);
    }

    vorn::Pointer<FifoElement> handleRefresh(Gld& state, unsigned char& count, uint32_t) override {
        if (record->onRefresh) record->onRefresh(manager);
        return one(createFiFoElement(state, encode(refresh(state.getAddress(), state.getSpeed()))), count);
    }

    void startProgramMode(unsigned int address, SignalManager::ProgramModeEnum mode) override {
        record->add("startProgramMode " + std::to_string(address) + " " + std::to_string(mode));
        DigitalFormat::startProgramMode(address, mode);
        if (record->onStartProgramMode) record->onStartProgramMode();
    }

    void endProgramMode() override {
        record->add("endProgramMode");
        DigitalFormat::endProgramMode();
    }

    void writeCvRegister(unsigned int cv, unsigned int value) override {
        record->add("writeCvRegister " + std::to_string(cv) + " " + std::to_string(value));
        if (record->onWriteCvRegister) record->onWriteCvRegister();
    }

    using DigitalFormat::createFiFoElement;

private:
    static vorn::Pointer<FifoElement> one(const FifoElement& element, unsigned char& count) {
        vorn::Pointer<FifoElement> elements = vorn::DynamicPointer<FifoElement>(new FifoElement[1], 1);
        *elements = element;
        count = 1;
        return elements;
    }

    std::shared_ptr<FormatRecord> record;
};

inline SignalManager::FormatMaker recordingFormats(std::shared_ptr<FormatRecord> record) {
    return [record](SignalManager& manager, vorn::Pointer<ConfigProtocols>, ProtocolType type) {
        {
            std::lock_guard<std::mutex> lock(record->mutex);
            record->made.push_back(type);
        }
        return vorn::Pointer<DigitalFormat>(
            vorn::DynamicPointer<DigitalFormat>(new RecordingFormat(manager, record)));
    };
}

// Track protocol settings from the children of a Protocols element.
inline vorn::Pointer<ConfigProtocols> protocols(const std::string& children = "") {
    std::istringstream in("<Protocols>" + children + "</Protocols>");
    vorn::XmlParser parser;
    vorn::Pointer<ConfigProtocols> config = vorn::DynamicPointer<ConfigProtocols>(new ConfigProtocols());
    config->update(parser.parse(in)->getMainElement());
    return config;
}

const std::string MFX_ON = "<Quenor><Enabled>1</Enabled></Quenor>";

inline Gld state(uint32_t address, uint32_t speed, const std::string& protocol = "M2") {
    vorn::Pointer<bool> functions = vorn::DynamicPointer<bool>(new bool[5]{}, 5);
    return Gld(vorn::DynamicPointer<LocoProtocol>(new LocoProtocol(protocol)), address, DIRECTION_FORWARDS,
               speed, functions);
}

inline Gad command(uint32_t address, const std::string& protocol = "M", unsigned char port = 0,
                   unsigned char action = 1) {
    return Gad(vorn::DynamicPointer<DecoderProtocol>(new DecoderProtocol(protocol)), address, port, action);
}

} // namespace signaltest
