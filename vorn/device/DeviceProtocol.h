#pragma once

#include <cstdint>
#include <string>

namespace vorn {

// The calls of one open device handle, as client and device exchange them (see DeviceProtocol).
enum DeviceOp : uint8_t { deviceRead = 1, deviceWrite = 2, deviceControl = 3, deviceCancel = 4 };

struct DeviceRequest {
    uint32_t id = 0;      // unique among the client's calls in flight, never 0
    uint8_t op = 0;       // a DeviceOp
    uint32_t code = 0;    // the I/O control code; for a cancel the id of the call to cancel
    uint32_t outSize = 0; // bytes the caller can take back (read, I/O control)
    std::string input;    // the bytes written, or the control request's input
};

struct DeviceResponse {
    uint32_t id = 0;
    int32_t status = 0; // 0 or an errno value; ECANCELED for a cancelled call
    uint32_t count = 0; // read and I/O control: the output bytes; write: the bytes taken
    std::string output;
};

// The device protocol over a stream: frames of a little-endian u32 length and that many bytes.
// A request body is id u32, op u8, code u32, outSize u32, input; a response body is id u32,
// status i32, count u32, output (read and I/O control only). The first frame a server sends on a new
// connection is a response with id 0 whose status says whether the device is now open for the client
// (0) or held by another (EBUSY).
class DeviceProtocol {
public:
    // No frame of either side is longer; a longer one means the stream is broken.
    static constexpr uint32_t frameLimit = 16u << 20;
    static constexpr uint32_t requestHeaderSize = 13;
    static constexpr uint32_t responseHeaderSize = 12;

    // Whole frames, length field included.
    static std::string encode(const DeviceRequest& request);
    static std::string encode(const DeviceResponse& response);
    // The length field at the start of a frame.
    static uint32_t frameLength(const unsigned char bytes[4]);
    // From a frame's bytes after the length field; false when they are no valid frame.
    static bool decode(const std::string& body, DeviceRequest& request);
    static bool decode(const std::string& body, DeviceResponse& response);

    // The device name that a device path stands for: a leading \\.\ or \\?\ is dropped and every
    // other backslash becomes a point; the result must match [A-Za-z0-9_][A-Za-z0-9_.]*. False for
    // anything else, so that no path outside the device directory can ever be named.
    static bool deviceName(const std::string& path, std::string& name);
    // Where device servers put their sockets: $VORN_DEVICE_DIR, else /tmp/vorn-devices.
    static std::string directory();
};

} // namespace vorn
