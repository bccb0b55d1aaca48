#pragma once

// A signal manager with the real DCC and mfx formats on a recording bus. The Motorola type gets the
// recording format, so that the idle state of the refresh always yields a packet of its own, told apart
// from DCC and mfx streams by its flags.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "simulators/velmora/TrackLog.h"
#include "tests/support/SignalTestSupport.h"
#include "vorn/core/Pointer.h"
#include "vorn/text/BitArray.h"
#include "zelservice/catalogues/LocoProtocol.h"
#include "zelservice/catalogues/ProgramProtocol.h"
#include "zelservice/signal/DigitalFormat.h"
#include "zelservice/signal/FifoElement.h"
#include "zelservice/signal/Gld.h"
#include "zelservice/signal/SignalManager.h"

namespace formattest {

using signaltest::Bytes;

inline vorn::Pointer<bool> functionStates(uint16_t count, std::initializer_list<uint16_t> on = {}) {
    if (count == 0) return vorn::Pointer<bool>();
    vorn::Pointer<bool> states = vorn::DynamicPointer<bool>(new bool[count]{}, count);
    for (uint16_t i : on)
        *states[i] = true;
    return states;
}

inline Gld locomotive(const std::string& protocol, uint32_t address, uint32_t speed,
                      LocoDirection direction = DIRECTION_FORWARDS, uint16_t functions = 0,
                      std::initializer_list<uint16_t> on = {}) {
    return Gld(vorn::DynamicPointer<LocoProtocol>(new LocoProtocol(protocol)), address, direction, speed,
               functionStates(functions, on));
}

// The bits in the order they go onto the track, index 0 first.
inline std::string trackOrder(const vorn::BitArray& bits) {
    std::string text = bits.toString();
    return std::string(text.rbegin(), text.rend());
}

// The bit stream request of an element, trailing 00 bytes left out.
inline std::string request(const FifoElement& element) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&element.bitStream);
    Bytes bytes = {18, 3};
    bytes.insert(bytes.end(), p, p + sizeof(BITSTREAM));
    while (!bytes.empty() && bytes.back() == 0)
        bytes.pop_back();
    return signaltest::hex(bytes);
}

inline std::string request(const Bytes& sent) {
    Bytes bytes = sent;
    while (!bytes.empty() && bytes.back() == 0)
        bytes.pop_back();
    return signaltest::hex(bytes);
}

// The stream of an element as the station takes it.
inline velmora::TrackStream trackStream(const FifoElement& element) {
    const char* p = reinterpret_cast<const char*>(&element.bitStream);
    return velmora::TrackStream::fromBytes(std::string(p, p + sizeof(BITSTREAM)));
}

inline std::vector<FifoElement> elements(vorn::Pointer<FifoElement> array, unsigned char count) {
    std::vector<FifoElement> list;
    for (int32_t i = 0; i < count; ++i)
        list.push_back(*array[i]);
    return list;
}

inline vorn::Pointer<ProgramProtocol> programProtocol(const std::string& id) {
    return vorn::DynamicPointer<ProgramProtocol>(new ProgramProtocol(id));
}

struct FormatRig {
    explicit FormatRig(const std::string& settings = "")
        : record(std::make_shared<signaltest::FormatRecord>()),
          bus(vorn::DynamicPointer<signaltest::RecordingBus>(new signaltest::RecordingBus())),
          config(signaltest::protocols(settings)) {
        SignalManager::FormatMaker recording = signaltest::recordingFormats(record);
        manager.reset(new SignalManager(
            config, bus,
            [recording](SignalManager& owner, vorn::Pointer<ConfigProtocols> configured, ProtocolType type) {
                return type == MOTOROLA ? recording(owner, configured, type)
                                        : DigitalFormat::createDigitalFormat(owner, configured, type);
            }));
        manager->setWaitFunction([this](uint32_t milliseconds) {
            waits.push_back(milliseconds);
            if (onWait) onWait();
        });
        bus->take();
    }

    // Every request since the last call: "power on", "power off", "other" for a stream of another format,
    // else the stream's request text.
    std::vector<std::string> take(uint8_t format) {
        std::vector<std::string> sent;
        for (const Bytes& bytes : bus->take()) {
            if (signaltest::hex(bytes) == signaltest::hex(signaltest::POWER_ON)) {
                sent.push_back("power on");
            } else if (signaltest::hex(bytes) == signaltest::hex(signaltest::POWER_OFF)) {
                sent.push_back("power off");
            } else if (signaltest::isBitStream(bytes) && (bytes[2] & 0x0F) == format) {
                sent.push_back(request(bytes));
            } else {
                sent.push_back("other");
            }
        }
        return sent;
    }

    std::shared_ptr<signaltest::FormatRecord> record;
    vorn::Pointer<signaltest::RecordingBus> bus;
    vorn::Pointer<ConfigProtocols> config;
    std::unique_ptr<SignalManager> manager;
    std::vector<uint32_t> waits;
    std::function<void()> onWait;
};

} // namespace formattest
