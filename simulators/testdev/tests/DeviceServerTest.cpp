/*
 * Tests DeviceServer on the wire and through UsbPort. A raw client encodes requests and decodes
 * responses itself to check connection status, answer order, cancellation and the cut-off of
 * malformed frames. UsbPort shows how pending and later calls fail when the server goes away. Each
 * connection first receives a response with id 0 carrying its status: 0 for the client that gets
 * the device, EBUSY for any other. Further tests cover stale sockets, a missing device directory
 * and a client facing an oversized frame.
 */
#include "vorn/device/DeviceServer.h"
#include "simulators/testdev/TestDevice.h"
#include "tests/support/DeviceTestSupport.h"
#include "vorn/device/DeviceProtocol.h"
#include "vorn/platform/UnixSocket.h"
#include "vorn/port/UsbPort.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace vorn;
using testdev::expectUsbFailure;
using testdev::TestDevice;
using testdev::thrownBy;

namespace {

// A client that speaks the device protocol frame by frame, to see what the server does on the wire.
class RawClient {
public:
    int connect(const std::string& path) { return socket.connect(path); }

    void send(const std::string& frame) { ASSERT_EQ(0, socket.sendAll(frame.data(), frame.size())); }

    void send(uint32_t id, uint8_t op, uint32_t code, uint32_t outSize, const std::string& input = "") {
        DeviceRequest request;
        request.id = id;
        request.op = op;
        request.code = code;
        request.outSize = outSize;
        request.input = input;
        send(DeviceProtocol::encode(request));
    }

    // 0 and the next response, or the receive's error (ECONNRESET once the server has closed).
    int receive(DeviceResponse& response) {
        unsigned char header[4];
        if (int error = socket.receiveAll(header, 4)) return error;
        // The 4-byte header gives the body's length, and the whole body is read before decoding. A
        // body that does not decode is reported as EPROTO.
        std::string body(DeviceProtocol::frameLength(header), '\0');
        if (int error = socket.receiveAll(&body[0], body.size())) return error;
        return DeviceProtocol::decode(body, response) ? 0 : EPROTO;
    }

    // Reads the status response each connection gets first, whose id must be 0.
    int32_t status() {
        DeviceResponse response;
        EXPECT_EQ(0, receive(response));
        EXPECT_EQ(0u, response.id);
        return response.status;
    }

    bool closedByServer() {
        DeviceResponse response;
        return receive(response) == ECONNRESET;
    }

    platform::UnixSocket socket;
};

// Tells when a read has come.
class ReadSignallingDevice : public TestDevice {
public:
    // The flag is set before the call reaches TestDevice::read, so once awaitRead returns the
    // server has a read in progress.
    DeviceResult read(uint32_t outSize, DeviceCancel& cancel) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            reading = true;
            changed.notify_all();
        }
        return TestDevice::read(outSize, cancel);
    }

    void awaitRead() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return reading; });
    }

private:
    // The class needs a mutex of its own, because TestDevice's mutex is private.
    std::mutex mutex;
    std::condition_variable changed;
    bool reading = false;
};

class DeviceServerTest : public ::testing::Test {
protected:
    DeviceServerTest() : device(std::make_shared<ReadSignallingDevice>()), server("ZelUsb3", device) {}

    void SetUp() override {
        server.start();
        ASSERT_EQ(directory.getPath() + "/ZelUsb3", server.getPath());
    }

    // directory is declared first, so it is set up before the server is built and destroyed after
    // it.
    testdev::PrivateDeviceDirectory directory;
    std::shared_ptr<ReadSignallingDevice> device;
    DeviceServer server;
};

TEST_F(DeviceServerTest, SecondClientIsRefusedWithBusy) {
    RawClient first, second;
    ASSERT_EQ(0, first.connect(server.getPath()));
    EXPECT_EQ(0, first.status());
    ASSERT_EQ(0, second.connect(server.getPath()));
    // The second connection gets EBUSY as its status, and the server then closes it.
    EXPECT_EQ(EBUSY, second.status());
    EXPECT_TRUE(second.closedByServer());
}

TEST_F(DeviceServerTest, AnswersComeAsCallsCompleteAndCancelEndsAPendingCall) {
    RawClient client;
    ASSERT_EQ(0, client.connect(server.getPath()));
    ASSERT_EQ(0, client.status());
    // No bytes are stored, so read 7 stays pending while control 8 is answered. Answers therefore
    // go out as calls finish, not in request order.
    client.send(7, deviceRead, 0, 16);
    client.send(8, deviceControl, TestDevice::echoCode, 16, "hello");
    DeviceResponse response;
    ASSERT_EQ(0, client.receive(response));
    EXPECT_EQ(8u, response.id);
    EXPECT_EQ(0, response.status);
    EXPECT_EQ("hello", response.output);
    EXPECT_EQ(5u, response.count);

    // A cancel names its target id in the code field. The pending read 7 then ends with ECANCELED
    // and no bytes.
    client.send(9, deviceCancel, 7, 0);
    ASSERT_EQ(0, client.receive(response));
    EXPECT_EQ(7u, response.id);
    EXPECT_EQ(ECANCELED, response.status);
    EXPECT_EQ(0u, response.count);

    // A cancel of a call that has ended is ignored; the next answer is the write's.
    client.send(10, deviceCancel, 7, 0);
    client.send(11, deviceWrite, 0, 0, "abc");
    ASSERT_EQ(0, client.receive(response));
    EXPECT_EQ(11u, response.id);
    EXPECT_EQ(3u, response.count);
    EXPECT_EQ("", response.output);
}

TEST_F(DeviceServerTest, MalformedFramesCutTheClientOffAndFreeTheDevice) {
    DeviceRequest read;
    read.id = 1;
    read.op = deviceRead;
    read.outSize = 4;
    DeviceRequest duplicate = read;
    std::string shortFrame("\x05\x00\x00\x00\x01\x00\x00\x00\x01", 9);
    std::string hugeFrame("\xFF\xFF\xFF\x7F", 4);
    DeviceRequest zeroId = read;
    zeroId.id = 0;
    DeviceRequest badOp = read;
    badOp.op = 9;
    DeviceRequest readWithInput = read;
    readWithInput.input = "x";
    // The short and huge frames are written by hand, because encode produces only well-formed
    // frames. The in-flight case sends id 1 twice while the first read is still pending.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"frame shorter than a request", shortFrame},
        {"frame beyond the limit", hugeFrame},
        {"id 0", DeviceProtocol::encode(zeroId)},
        {"unknown operation", DeviceProtocol::encode(badOp)},
        {"read with input", DeviceProtocol::encode(readWithInput)},
        {"id already in flight", DeviceProtocol::encode(read) + DeviceProtocol::encode(duplicate)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        RawClient client;
        ASSERT_EQ(0, client.connect(server.getPath()));
        // Status 0 in each round shows that the previous cut-off client released the device.
        ASSERT_EQ(0, client.status());
        client.send(c.second);
        EXPECT_TRUE(client.closedByServer());
    }
    // The device is free again, and no dropped read of a cut-off client takes the next bytes. The
    // server answers calls as they complete, in any order: the read goes out only once the write is
    // answered, so the read's answer is the one that follows.
    RawClient client;
    ASSERT_EQ(0, client.connect(server.getPath()));
    ASSERT_EQ(0, client.status());
    client.send(1, deviceWrite, 0, 0, "ab");
    DeviceResponse response;
    ASSERT_EQ(0, client.receive(response));
    EXPECT_EQ(1u, response.id);
    EXPECT_EQ(2u, response.count);
    client.send(2, deviceRead, 0, 8);
    ASSERT_EQ(0, client.receive(response));
    EXPECT_EQ(2u, response.id);
    EXPECT_EQ("ab", response.output);
}

TEST_F(DeviceServerTest, LostConnectionFailsPendingAndLaterCalls) {
    UsbPort port;
    port.setDriverName("\\\\.\\ZelUsb3");
    port.connect();
    std::vector<char> buffer(8);
    std::future<uint32_t> reader = std::async(std::launch::async, [&] {
        return port.read(StaticPointer<char>(buffer.data(), 8), 8, Pointer<Event>());
    });
    // Waits until the device is inside the read, so the stop meets a pending call.
    device->awaitRead();
    server.stop();
    // The pending read and a later read both fail with ECONNRESET.
    expectUsbFailure(thrownBy([&] { reader.get(); }), ECONNRESET);
    expectUsbFailure(thrownBy([&] { port.read(StaticPointer<char>(buffer.data(), 8), 8, Pointer<Event>()); }),
                     ECONNRESET);
}

TEST_F(DeviceServerTest, StaleSocketIsReplacedButALiveServerIsNot) {
    DeviceServer rival("ZelUsb3", std::make_shared<TestDevice>());
    // A live server already holds ZelUsb3, so a second one on the same name fails with EADDRINUSE.
    expectUsbFailure(thrownBy([&] { rival.start(); }), EADDRINUSE);

    // A server that died leaves its socket file behind with nobody listening.
    std::string stalePath = directory.getPath() + "/ZelUsb5";
    {
        platform::UnixSocket dead;
        ASSERT_EQ(0, dead.listen(stalePath));
    }
    DeviceServer successor("ZelUsb5", std::make_shared<TestDevice>());
    successor.start();
    RawClient client;
    // The successor answers on the stale path with status 0, so it replaced the leftover file.
    ASSERT_EQ(0, client.connect(stalePath));
    EXPECT_EQ(0, client.status());
}

TEST(DeviceServerDirectoryTest, MissingDirectoryIsMade) {
    testdev::PrivateDeviceDirectory directory;
    std::string nested = directory.getPath() + "/a/b";
    // The server must create both missing levels, a and b.
    ASSERT_EQ(0, platform::setEnvironmentVariable("VORN_DEVICE_DIR", nested));
    DeviceServer server("HsiUsb2", std::make_shared<TestDevice>());
    server.start();
    EXPECT_EQ(nested + "/HsiUsb2", server.getPath());
    UsbPort port;
    port.setDriverName("\\\\.\\HsiUsb2");
    EXPECT_NO_THROW(port.connect());
}

// A server that answers the first call with a frame far beyond any sane length.
TEST(DeviceClientTest, OversizedFrameFailsTheCallAndTheConnection) {
    testdev::PrivateDeviceDirectory directory;
    platform::UnixSocket listener;
    ASSERT_EQ(0, listener.listen(directory.getPath() + "/ZelUsb3"));
    // The fake server sends a status, reads one full request, then answers with a frame header
    // that claims an oversized length.
    std::future<void> fake = std::async(std::launch::async, [&] {
        platform::UnixSocket client;
        ASSERT_EQ(0, listener.accept(client));
        DeviceResponse status;
        // A default-constructed response serves as the connection status.
        std::string frame = DeviceProtocol::encode(status);
        ASSERT_EQ(0, client.sendAll(frame.data(), frame.size()));
        unsigned char header[4];
        ASSERT_EQ(0, client.receiveAll(header, 4));
        std::string body(DeviceProtocol::frameLength(header), '\0');
        ASSERT_EQ(0, client.receiveAll(&body[0], body.size()));
        const unsigned char huge[] = {0xFF, 0xFF, 0xFF, 0x7F, 1, 0, 0, 0};
        ASSERT_EQ(0, client.sendAll(huge, sizeof huge));
        // Held open until the port lets go: the failure must not wait for the server to close.
        client.receiveAll(header, 4);
    });
    UsbPort port;
    port.setDriverName("\\\\.\\ZelUsb3");
    port.connect();
    std::vector<char> out(16, '#');
    auto call = [&] {
        port.IoControlInOut(1, Pointer<char>(), 0, StaticPointer<char>(out.data(), 16), 16, Pointer<Event>());
    };
    expectUsbFailure(thrownBy(call), EPROTO);
    // The second call fails with EPROTO as well, because the connection stays failed after the
    // first.
    expectUsbFailure(thrownBy(call), EPROTO);
    // The output buffer keeps its # fill: nothing from the bad frame was copied into it.
    EXPECT_EQ(std::string(16, '#'), std::string(out.begin(), out.end()));
    // Disconnecting ends the fake's final receive, so fake.get returns.
    port.disconnect();
    fake.get();
}

} // namespace
