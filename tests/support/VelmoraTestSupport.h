#pragma once

#include "simulators/velmora/VelmoraStation.h"
#include "tests/support/DeviceTestSupport.h"
#include "vorn/core/Pointer.h"
#include "vorn/device/DeviceRegistry.h"
#include "vorn/port/UsbPort.h"
#include "vorn/thread/Event.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velmora {

// Waits for threads and the station only as a safety net: a loaded machine and the sanitizer build are
// slow.
const std::chrono::milliseconds patience(60000);

inline std::string bytes(std::initializer_list<uint8_t> values) {
    return std::string(values.begin(), values.end());
}

const std::string eventsOn = bytes({4, 4, 1, 0});
const std::string eventsOff = bytes({4, 4, 0, 0});
const std::string powerOn = bytes({4, 2, 1, 0});
const std::string powerOff = bytes({4, 2, 0, 0});

// A bit stream request: flags, bit count, then the bits, padded with 0 to 16 bytes.
inline std::string streamRequest(uint8_t flags, uint8_t bitCount, const std::string& bits = "") {
    std::string request = bytes({18, 3, flags, bitCount}) + bits;
    request.resize(18, '\0');
    return request;
}

// The stream request that carries the stream.
inline std::string streamRequest(const TrackStream& stream) {
    return streamRequest(stream.flags, stream.bitCount, std::string(stream.bits.begin(), stream.bits.end()));
}

// A stream of the bits given in track order.
inline TrackStream trackStream(const std::string& bits, uint8_t flags) {
    TrackStream stream;
    stream.flags = flags;
    stream.bitCount = static_cast<uint8_t>(bits.size());
    for (size_t i = 0; i < bits.size() && i < 112; ++i)
        if (bits[i] == '1') stream.bits[i / 8] = static_cast<uint8_t>(stream.bits[i / 8] | 0x80 >> (i % 8));
    return stream;
}

inline std::string byteBits(uint8_t byte) {
    std::string bits;
    for (int k = 7; k >= 0; --k)
        bits += (byte >> k & 1) ? '1' : '0';
    return bits;
}

// A DCC packet framed as the standard lays it out: preamble, a 0 before each byte, the bytes and their
// XOR, then the trailer (end bit 1 and whatever follows it).
inline std::string dccFrame(const std::vector<uint8_t>& bytes, size_t preamble = 14,
                            const std::string& trailer = "10") {
    std::string bits(preamble, '1');
    uint8_t check = 0;
    for (uint8_t byte : bytes) {
        bits += '0' + byteBits(byte);
        check = static_cast<uint8_t>(check ^ byte);
    }
    return bits + '0' + byteBits(check) + trailer;
}

// The flags the station gets for a DCC locomotive packet of these bits.
inline uint8_t dccLocoFlags(const std::string& bits) {
    size_t zeros = 0;
    for (char bit : bits)
        if (bit == '0') ++zeros;
    return zeros % 2 != 0 ? 0x84 : 0x04;
}

// A line of the track log without its time.
inline std::string withoutTime(const std::string& line) {
    return line.substr(line.find(' ') + 1);
}

// The lines of the track log whose text, after the time, starts with prefix.
inline std::vector<std::string> logLines(VelmoraStation& station, const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& line : station.getLog().getLines()) {
        std::string text = withoutTime(line);
        if (text.compare(0, prefix.size(), prefix) == 0) found.push_back(text);
    }
    return found;
}

// A station registered in this process as ZelUsb<n>, with a port opened on it.
class StationHost {
public:
    explicit StationHost(uint32_t number = 5)
        : station(std::make_shared<VelmoraStation>()), name("ZelUsb" + std::to_string(number)) {
        vorn::DeviceRegistry::add(name, station);
        port.setDriverName("\\\\.\\" + name);
    }
    ~StationHost() {
        port.disconnect();
        vorn::DeviceRegistry::remove(name);
    }

    // One control call through the port; the bytes it returned.
    std::string call(uint32_t code, const std::string& input = "", uint32_t outSize = 64,
                     vorn::Pointer<vorn::Event> event = vorn::Pointer<vorn::Event>()) {
        std::string in = input;
        std::vector<char> out(outSize);
        uint32_t count =
            port.IoControlInOut(code, buffer(&in[0], in.size()), static_cast<uint32_t>(in.size()),
                                buffer(out.data(), out.size()), outSize, event);
        return std::string(out.data(), count);
    }

    // Sends a request; the number of bytes the driver reported taken.
    size_t send(const std::string& request) {
        return call(VelmoraStation::REQUEST_CODE, request, 255).size();
    }

    std::string readEvents(uint32_t outSize = 64) {
        return call(VelmoraStation::BUS_EVENT_CODE, "", outSize);
    }

    bool waitForWaitingReads(uint32_t count) {
        return station->waitUntil([&] { return station->getStats().waiting == count; }, patience);
    }

    static vorn::Pointer<char> buffer(char* data, size_t size) {
        if (size == 0) return vorn::Pointer<char>();
        return vorn::StaticPointer<char>(data, static_cast<int32_t>(size));
    }

    std::shared_ptr<VelmoraStation> station;
    std::string name;
    vorn::UsbPort port;
};

} // namespace velmora
