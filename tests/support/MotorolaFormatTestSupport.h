#pragma once

// A Motorola format on a recording bus, and the station simulator's decoder to read its words back.

#include <cstdint>
#include <string>
#include <vector>

#include "simulators/velmora/MotorolaDecoder.h"
#include "simulators/velmora/TrackLog.h"
#include "tests/support/SignalTestSupport.h"
#include "vorn/core/Pointer.h"
#include "vorn/text/BitArray.h"
#include "zelservice/catalogues/DecoderProtocol.h"
#include "zelservice/catalogues/LocoProtocol.h"
#include "zelservice/signal/FifoElement.h"
#include "zelservice/signal/Gad.h"
#include "zelservice/signal/Gld.h"
#include "zelservice/signal/MotorolaFormat.h"
#include "zelservice/signal/SignalManager.h"

namespace motorolatest {

using signaltest::Bytes;
using signaltest::hex;

// The Motorola element with the given children.
inline std::string motorola(const std::string& children) {
    return "<Motorola>" + children + "</Motorola>";
}

// A manager with the real formats on a recording bus, and a Motorola format of its settings.
struct Rig {
    explicit Rig(const std::string& settings = "")
        : bus(vorn::DynamicPointer<signaltest::RecordingBus>(new signaltest::RecordingBus())),
          config(signaltest::protocols(settings)), manager(config, bus),
          format(manager, vorn::StaticPointer<ConfigMotorolaFormat>(&config->getConfigMotorolaFormat())) {
        bus->take();
    }

    vorn::Pointer<signaltest::RecordingBus> bus;
    vorn::Pointer<ConfigProtocols> config;
    SignalManager manager;
    MotorolaFormat format;
};

// "10101010 00 00000000": the address, the function trit and the data, index 0 first.
inline std::string wordText(const vorn::BitArray& word) {
    std::string text;
    for (uint32_t i = 0; i < word.length(); ++i) {
        if (i == 8 || i == 10) text += ' ';
        text += word.getInt(i, 1) != 0 ? '1' : '0';
    }
    return text;
}

inline velmora::TrackStream trackStream(const BITSTREAM& stream) {
    const char* bytes = reinterpret_cast<const char*>(&stream);
    return velmora::TrackStream::fromBytes(std::string(bytes, bytes + sizeof(BITSTREAM)));
}

inline velmora::TrackStream trackStream(const Bytes& request) {
    return velmora::TrackStream::fromBytes(std::string(request.begin() + 2, request.end()));
}

inline std::string decoded(const FifoElement& element) {
    return velmora::decodeMotorola(trackStream(element.bitStream));
}

// The bit stream request of an element, without its trailing 00 bytes: "12 03 02 12 AA".
inline std::string request(const FifoElement& element) {
    Bytes bytes = {18, 3};
    const uint8_t* stream = reinterpret_cast<const uint8_t*>(&element.bitStream);
    bytes.insert(bytes.end(), stream, stream + sizeof(BITSTREAM));
    while (!bytes.empty() && bytes.back() == 0)
        bytes.pop_back();
    return hex(bytes);
}

// What went to the bus: bit streams as the decoder reads them, other requests as their bytes.
inline std::vector<std::string> track(signaltest::RecordingBus& bus) {
    std::vector<std::string> lines;
    for (const Bytes& r : bus.take()) {
        if (!signaltest::isBitStream(r)) {
            lines.push_back(hex(r));
            continue;
        }
        try {
            lines.push_back(velmora::decodeMotorola(trackStream(r)));
        } catch (const velmora::MotorolaDecodeError& e) {
            lines.push_back(std::string("undecoded ") + e.what());
        }
    }
    return lines;
}

// count by reference: it is read only after the call that makes the elements has set it.
inline std::vector<FifoElement> filled(vorn::Pointer<FifoElement> elements, const unsigned char& count) {
    std::vector<FifoElement> list;
    for (int32_t i = 0; i < count; ++i)
        list.push_back(*elements[i]);
    return list;
}

inline vorn::Pointer<bool> functions(std::initializer_list<bool> values) {
    vorn::Pointer<bool> array =
        vorn::DynamicPointer<bool>(new bool[values.size()], static_cast<int32_t>(values.size()));
    int32_t i = 0;
    for (bool value : values)
        *array[i++] = value;
    return array;
}

// F0 to F4 from the low five bits.
inline vorn::Pointer<bool> functionBits(uint32_t bits) {
    return functions({(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0, (bits & 16) != 0});
}

inline Gld loco(const std::string& protocol, uint32_t address, uint32_t speed,
                LocoDirection direction = DIRECTION_FORWARDS, uint32_t functionStates = 0) {
    return Gld(vorn::DynamicPointer<LocoProtocol>(new LocoProtocol(protocol)), address, direction, speed,
               functionBits(functionStates));
}

inline Gad accessory(uint32_t module, unsigned char port, unsigned char action) {
    return Gad(vorn::DynamicPointer<DecoderProtocol>(new DecoderProtocol("M")), module, port, action);
}

} // namespace motorolatest
