#include "vorn/device/DeviceProtocol.h"

#include <cstdlib>

namespace vorn {

namespace {

void putU32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

uint32_t getU32(const std::string& in, size_t at) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
    return value;
}

bool nameCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

} // namespace

std::string DeviceProtocol::encode(const DeviceRequest& request) {
    std::string frame;
    frame.reserve(4 + requestHeaderSize + request.input.size());
    putU32(frame, static_cast<uint32_t>(requestHeaderSize + request.input.size()));
    putU32(frame, request.id);
    frame.push_back(static_cast<char>(request.op));
    putU32(frame, request.code);
    putU32(frame, request.outSize);
    frame += request.input;
    return frame;
}

std::string DeviceProtocol::encode(const DeviceResponse& response) {
    std::string frame;
    frame.reserve(4 + responseHeaderSize + response.output.size());
    putU32(frame, static_cast<uint32_t>(responseHeaderSize + response.output.size()));
    putU32(frame, response.id);
    putU32(frame, static_cast<uint32_t>(response.status));
    putU32(frame, response.count);
    frame += response.output;
    return frame;
}

uint32_t DeviceProtocol::frameLength(const unsigned char bytes[4]) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

bool DeviceProtocol::decode(const std::string& body, DeviceRequest& request) {
    if (body.size() < requestHeaderSize || body.size() > frameLimit) return false;
    request.id = getU32(body, 0);
    request.op = static_cast<uint8_t>(body[4]);
    request.code = getU32(body, 5);
    request.outSize = getU32(body, 9);
    request.input = body.substr(requestHeaderSize);
    if (request.id == 0 || request.outSize > frameLimit) return false;
    switch (request.op) {
    case deviceRead:
        return request.input.empty();
    case deviceWrite:
        return request.outSize == 0;
    case deviceControl:
        return true;
    case deviceCancel:
        return request.input.empty() && request.outSize == 0;
    default:
        return false;
    }
}

bool DeviceProtocol::decode(const std::string& body, DeviceResponse& response) {
    if (body.size() < responseHeaderSize || body.size() > frameLimit) return false;
    response.id = getU32(body, 0);
    response.status = static_cast<int32_t>(getU32(body, 4));
    response.count = getU32(body, 8);
    response.output = body.substr(responseHeaderSize);
    return true;
}

bool DeviceProtocol::deviceName(const std::string& path, std::string& name) {
    std::string result = path;
    if (result.compare(0, 4, "\\\\.\\") == 0 || result.compare(0, 4, "\\\\?\\") == 0) result.erase(0, 4);
    for (char& c : result) {
        if (c == '\\') c = '.';
    }
    if (result.empty() || !nameCharacter(result[0])) return false;
    for (char c : result) {
        if (!nameCharacter(c) && c != '.') return false;
    }
    name = result;
    return true;
}

std::string DeviceProtocol::directory() {
    const char* configured = std::getenv("VORN_DEVICE_DIR");
    return configured != nullptr && *configured != '\0' ? configured : "/tmp/vorn-devices";
}

} // namespace vorn
